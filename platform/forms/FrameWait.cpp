#include "platform/forms/FrameWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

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

// One refresh of the screen the window is on; a screen that reports no rate is taken for the
// common 60 Hz.
std::chrono::microseconds RefreshInterval(const QWindow& window) {
    const QScreen* screen = window.screen();
    const qreal rate = screen != nullptr ? screen->refreshRate() : 0;
    return std::chrono::microseconds(static_cast<long long>(1e6 / (rate >= 1 ? rate : 60)));
}

void WaitForFrameShown(QWindow* window, std::chrono::steady_clock::time_point deadline) {
    if (window == nullptr || !window->isExposed())
        return;
    const auto now = std::chrono::steady_clock::now();
    // Where the display server does not pace frames (X), what was drawn is on the screen at
    // once, but the screen shows it only at its next refresh, and a frame drawn before then
    // replaces it unseen: the next frame waits one refresh.
    const bool paced = DisplayPacesFrames();
    const auto until = paced ? deadline : std::min(deadline, now + RefreshInterval(*window));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (left.count() <= 0)
        return;
    QEventLoop loop;
    FrameFilter filter(paced ? window : nullptr, loop);
    QCoreApplication::instance()->installEventFilter(&filter);
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(left);
    if (paced)
        window->requestUpdate();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::instance()->removeEventFilter(&filter);
}
