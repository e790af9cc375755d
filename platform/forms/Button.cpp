#include "platform/forms/Button.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/LayoutError.h"
#include "platform/forms/Widgets.h"

#include <QApplication>
#include <QShortcut>

namespace {
// A key of the button's whole window: it presses the button from whichever control has the
// focus, as long as the button itself can be pressed.
QShortcut* WindowKey(QPushButton* button, Qt::Key key) {
    auto* shortcut = new QShortcut(QKeySequence(key), button);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    shortcut->setEnabled(false);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled())
            button->click();
    });
    return shortcut;
}
} // namespace

TButton::TButton(TComponent* owner) : TControl(owner) {
    auto* widget = new ButtonWidget(ParentForm()->ClientWidget());
    AttachWidget(widget);
    FReturnKey = WindowKey(widget, Qt::Key_Return);
    FEnterKey = WindowKey(widget, Qt::Key_Enter);
    FEscapeKey = WindowKey(widget, Qt::Key_Escape);
    QObject::connect(widget, &QPushButton::clicked,
                     [this] { Application->Guarded([this] { Click(); }); });
    QObject::connect(qApp, &QApplication::focusChanged, widget, [this] { ShowWhatReturnDoes(); });
}

TButton::~TButton() {
    DestroyWidget(); // the shortcuts are the widget's children
}

void TButton::SetCaption(const std::string& caption) {
    FCaption = caption;
    static_cast<ButtonWidget*>(Widget())->setText(FromAnsi(caption));
}

void TButton::SetDefault(bool value) {
    FDefault = value;
    FReturnKey->setEnabled(value);
    FEnterKey->setEnabled(value);
    ShowWhatReturnDoes();
}

void TButton::ShowWhatReturnDoes() {
    // Return presses the focused button, and the Default button while no button has the focus:
    // the one it presses wears the default frame. The window keeps its focus widget while
    // another window is active.
    // The focus moves on while the button's widget is being taken down, too: a widget that is
    // no longer whole is left alone.
    auto* widget = dynamic_cast<ButtonWidget*>(Widget());
    if (widget == nullptr)
        return;
    QWidget* focus = widget->window()->focusWidget();
    const bool buttonFocused = dynamic_cast<ButtonWidget*>(focus) != nullptr;
    widget->setDefault(focus == widget || (FDefault && !buttonFocused));
}

void TButton::SetCancel(bool value) {
    FCancel = value;
    FEscapeKey->setEnabled(value);
}

void TButton::Click() {
    if (OnClick)
        OnClick(this);
    if (FModalResult != TModalResult::mrNone)
        ParentForm()->SetModalResult(FModalResult);
}

void TButton::FontChanged() {
    if (Widget() != nullptr)
        Widget()->setFont(ToQFont(Font()));
}

void TButton::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Caption") {
        SetCaption(value.AsString(name));
    } else if (name == "Default") {
        SetDefault(value.AsBoolean(name));
    } else if (name == "Cancel") {
        SetCancel(value.AsBoolean(name));
    } else if (name == "ModalResult") {
        const std::string& result = value.AsIdentifier(name);
        if (result == "None")
            FModalResult = TModalResult::mrNone;
        else if (result == "Ok")
            FModalResult = TModalResult::mrOk;
        else if (result == "Cancel")
            FModalResult = TModalResult::mrCancel;
        else
            throw ELayoutError("Line " + std::to_string(value.line) + ": unknown modal result \"" +
                               result + "\"");
    } else if (name == "OnClick") {
        OnClick = ParentForm()->FindNotifyHandler(value);
    } else {
        TControl::SetProperty(name, value);
    }
}
