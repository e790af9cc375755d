/*
 * Joins a control whose click handler can be set from a layout to a Qt push button. Mouse, Space
 * and Enter all end in Qt's clicked signal, which runs Click inside Application's guard, so an
 * exception from the handler becomes an error box instead of unwinding through Qt's event loop.
 */
#include "platform/forms/BitBtn.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/Widgets.h"

#include <QKeyEvent>

TBitBtn::TBitBtn(TComponent* owner) : TControl(owner) {
    auto* widget = new ButtonWidget(ParentForm()->ClientWidget());
    AttachWidget(widget);
    QObject::connect(widget, &QPushButton::clicked,
                     [this] { Application->Guarded([this] { Click(); }); });
}

TBitBtn::~TBitBtn() {
    DestroyWidget();
}

void TBitBtn::SetCaption(const std::string& caption) {
    FCaption = caption;
    if (auto* widget = static_cast<ButtonWidget*>(Widget()))
        widget->setText(FromAnsi(caption));
}

// Called directly, this runs the handler unguarded, and what it raises reaches the caller.
void TBitBtn::Click() {
    if (OnClick)
        OnClick(this);
}

void TBitBtn::FontChanged() {
    if (Widget() != nullptr)
        Widget()->setFont(ToQFont(Font()));
}

void TBitBtn::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Caption")
        SetCaption(value.AsString(name));
    else if (name == "OnClick")
        OnClick = ParentForm()->FindNotifyHandler(value);
    else
        TControl::SetProperty(name, value);
}

ButtonWidget::ButtonWidget(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
}

bool ButtonWidget::event(QEvent* event) {
    // Return and Enter belong to the focused button before any key of its window (the Default
    // button's among them).
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then handles. Keypad Enter carries KeypadModifier, so that bit is masked
        // out; Ctrl+Enter is not claimed.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QPushButton::event(event);
}

void ButtonWidget::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    constexpr int Inset = 4;
    // Drawn after the base class so it lies on top; an 80 by 24 button gets a 72 by 16 focus
    // rectangle.
    DrawFocus(*this, rect().adjusted(Inset, Inset, -Inset, -Inset));
}

void ButtonWidget::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
