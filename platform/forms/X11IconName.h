#pragma once
// The old-style X icon name. Private to platform/forms.
class QString;
class QWidget;

// Qt gives a window on X only the newer icon name (_NET_WM_ICON_NAME); task bars that read
// the ICCCM one (WM_ICON_NAME) see none and fall back to the caption. Sets that one too, in
// the encoding the old-style title uses. Does nothing on other platforms.
void SetX11IconName(QWidget* window, const QString& name);
