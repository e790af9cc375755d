#include "platform/forms/FrameWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {
// Ends the wait at the window's next update request, which Qt delivers once the compositor's
// frame callback for the last commit has come. A close request met meanwhile would run a close
// handler inside the handler that is drawing: it is refused, as while a modal box is up.
class FrameFilter : public QObject {
public:
    FrameFilter(QWindow* window, QEventLoop& loop) : FWindow(window), FLoop(loop) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (watched == FWindow && event->type() == QEvent::UpdateRequest)
            FLoop.quit();
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow* FWindow;
    QEventLoop& FLoop;
};
} // namespace

bool DisplayPacesFrames() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void WaitForFrameShown(QWindow* window, std::chrono::steady_clock::time_point deadline) {
    if (window == nullptr || !window->isExposed() || !DisplayPacesFrames())
        return;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return;
    QEventLoop loop;
    FrameFilter filter(window, loop);
    QCoreApplication::instance()->installEventFilter(&filter);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(left);
    window->requestUpdate();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::instance()->removeEventFilter(&filter);
}
