#include "platform/forms/MessageBridge.h"

#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>

namespace {
// One scheduled dispatch at a time is enough: it takes everything queued when it runs.
std::atomic<bool> scheduled{false};

void DispatchNow() {
    scheduled.store(false);
    // Messages posted while this runs have scheduled the next turn themselves. Nothing is
    // dispatched while a window procedure of this thread runs (a nested loop inside one): try
    // again a little later rather than spinning.
    if (DispatchPendingMessages() == 0 && PendingMessageCount() > 0 && !scheduled.exchange(true))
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
