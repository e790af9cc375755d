#include "platform/forms/Accessibility.h"

#include "platform/forms/Application.h"
#include "platform/forms/Image.h"
#include "platform/forms/MessageBoxWindow.h"
#include "platform/forms/Widgets.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {
// The client area of a form: controls laid out beyond it (the toy's picture stores), which
// nobody can see, are no part of what a screen reader reads.
class AccessibleClient : public QAccessibleWidget {
public:
    explicit AccessibleClient(QWidget* client) : QAccessibleWidget(client, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = Shown();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QObject* object : widget()->children()) {
            auto* control = qobject_cast<QWidget*>(object);
            if (control != nullptr && !control->isWindow() && !control->isHidden() &&
                control->geometry().intersects(widget()->rect()))
                shown.push_back(control);
        }
        return shown;
    }
};

// A picture: named by its description; a click on it, where it has a handler, is its press
// action, gone while its window is held by a box, as a disabled button's is. The click runs from
// the event loop, as a button's press action does: the screen reader gets its answer at once, not
// once a box the click shows has been dismissed.
class AccessibleImage : public QAccessibleWidget {
public:
    explicit AccessibleImage(ImageWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QStringList actionNames() const override {
        return Image().OnClick && widget()->isEnabled() ? QStringList{pressAction()}
                                                        : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action != pressAction() || !widget()->isEnabled() || !Image().OnClick)
            return;
        QPointer<QWidget> picture(widget());
        QTimer::singleShot(0, picture, [picture] {
            auto* shown = static_cast<ImageWidget*>(picture.data());
            if (shown != nullptr && shown->isEnabled())
                Application->Guarded([shown] { shown->Image().Click(); });
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TImage& Image() const { return static_cast<ImageWidget*>(widget())->Image(); }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (auto* image = dynamic_cast<ImageWidget*>(widget))
        return new AccessibleImage(image);
    if (dynamic_cast<MessageBoxWindow*>(widget) != nullptr)
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    if (auto* form = dynamic_cast<FormWidget*>(widget->parentWidget());
        form != nullptr && form->Form().ClientWidget() == widget)
        return new AccessibleClient(widget);
    return nullptr;
}
} // namespace

void InstallAccessibility() {
    QAccessible::installFactory(Factory);
}
