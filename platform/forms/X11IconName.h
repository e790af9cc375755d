#pragma once
// A window's icon name, by which task bars name it. Private to platform/forms.
class QString;
class QWidget;

// Sets the icon name of `window` (its native window is made if it has none yet). Qt gives a
// window on X only the newer icon name (_NET_WM_ICON_NAME); task bars that read the ICCCM one
// (WM_ICON_NAME) see none and fall back to the caption, so on X that one is set too, in the
// encoding the old-style title uses.
void SetIconName(QWidget* window, const QString& name);
