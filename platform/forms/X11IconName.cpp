/*
 * Sets the icon text through Qt and then, only when the application runs on X11, writes the older
 * property directly through Xlib.
 */
#include "platform/forms/X11IconName.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void SetIconName(QWidget* window, const QString& name) {
    window->setWindowIconText(name);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return;
    Display* display = x11->display();
    // Kept in a variable because the list below points into its buffer.
    QByteArray text = name.toUtf8();
    char* list[] = {text.data()};
    XTextProperty property{};
    // Latin-1 text as STRING, anything else as COMPOUND_TEXT, as ICCCM clients expect.
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) != Success)
        return;
    XSetWMIconName(display, static_cast<Window>(window->winId()), &property);
    // Xlib allocated the converted value; the caller releases it.
    XFree(property.value);
    XFlush(display);
}
