/*
 * Watches the xcb event stream for windows destroyed while a FormWidget still holds them. The
 * filter records the id of such a window, then queues a WindowLost call to its form. Later X
 * errors that name a recorded id are swallowed, while other events pass on to Qt.
 */
#include "platform/forms/WindowLoss.h"

#include "platform/forms/Form.h"
#include "platform/forms/Widgets.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <xcb/xproto.h>

#include <cstdint>
#include <set>

namespace {
class WindowLossFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event made by another client's send request, so it is masked off:
        // 0x91 becomes 17, a destroy notification.
        const auto kind = static_cast<std::uint8_t>(event->response_type & 0x7f);
        if (kind == 0) {
            const auto* error = static_cast<const xcb_generic_error_t*>(message);
            return FLost.count(error->resource_id) != 0;
        }
        if (kind != XCB_DESTROY_NOTIFY)
            return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // Only a window the program did not destroy itself: its widget still has it.
        auto* widget = dynamic_cast<FormWidget*>(QWidget::find(destroyed->window));
        if (widget == nullptr || widget->internalWinId() != destroyed->window)
            return false;
        FLost.insert(destroyed->window);
        // Told once the toolkit has finished with this event, as any other event is handled.
        QPointer<FormWidget> lost(widget);
        // The QPointer turns null if the widget is deleted before the queued call runs, and the
        // call then does nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [lost] {
                if (lost != nullptr)
                    lost->Form().WindowLost();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::set<std::uint32_t> FLost;
};
} // namespace

void WatchWindowLoss() {
    // Qt does not take ownership of the filter, so it must outlive its installation.
    static WindowLossFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}
