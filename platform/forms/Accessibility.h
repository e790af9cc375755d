#pragma once
// What screen readers see of the library's windows (AT-SPI through Qt): a message box is an
// alert; an image control is a picture, named by its description, whose click is an action
// when it has a click handler, and never in the tab order; a form lists only the controls that
// can be seen in its client area. Private to platform/forms.

// Once, after the toolkit has started.
void InstallAccessibility();
