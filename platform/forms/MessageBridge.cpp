#include "platform/forms/MessageBridge.h"

#include "platform/forms/Application.h"
#include <wavemix/platform/messages/Messages.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

namespace {
// One scheduled dispatch at a time is enough: it takes everything queued when it runs.
std::atomic<bool> scheduled{false};

void Schedule();

// An error that left a window procedure (the mixer's pump when the device is lost) must not
// pass through Qt's loop, which would end the program: it is shown in the standard error box,
// as an event handler's error is. The same failure repeats with every refill of a lost device,
// so a text is shown once per run, and never over a box of this kind still up.
void ReportLoopError(const std::exception& error) {
    static std::vector<std::string> shown;
    static bool showing = false;
    const std::string text = error.what();
    if (showing || std::find(shown.begin(), shown.end(), text) != shown.end())
        return;
    shown.push_back(text);
    showing = true;
    Application->ShowException(error);
    showing = false;
}

// Whether a message waits for this thread, asked as any program of the library asks it.
bool MessageWaiting() {
    MSG message;
    return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE_;
}

void DispatchNow() {
    scheduled.store(false);
    // Messages posted while this runs have scheduled the next turn themselves. Nothing is
    // dispatched while a window procedure of this thread runs (a nested loop inside one): try
    // again a little later rather than spinning.
    int dispatched = 0;
    try {
        dispatched = DispatchPendingMessages();
    } catch (const std::exception& error) {
        // The messages behind the one that failed stay queued for the next turn.
        if (MessageWaiting())
            Schedule();
        ReportLoopError(error);
        return;
    }
    if (dispatched == 0 && MessageWaiting() && !scheduled.exchange(true))
        QTimer::singleShot(10, QCoreApplication::instance(), DispatchNow);
}

void Schedule() {
    if (scheduled.exchange(true))
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, DispatchNow, Qt::QueuedConnection);
    else
        scheduled.store(false);
}
} // namespace

void InstallMessageBridge() {
    const std::thread::id qtThread = std::this_thread::get_id();
    SetMessageWakeHook([qtThread](std::thread::id owner) {
        if (owner == qtThread)
            Schedule();
    });
    Schedule(); // whatever was posted before the bridge existed
}
