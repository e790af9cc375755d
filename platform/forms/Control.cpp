/*
 * Ties a control to its form and to its Qt widget. The values live in the fields and are copied to
 * the widget when there is one, so bounds set before AttachWidget are applied by it. Derived
 * constructors create the widget and hand it over; their destructors call DestroyWidget.
 */
#include "platform/forms/Control.h"

#include "platform/forms/Form.h"
#include "platform/forms/LayoutError.h"

#include <QWidget>

namespace {
TForm* RequireForm(TComponent* owner) {
    auto* form = dynamic_cast<TForm*>(owner);
    if (form == nullptr)
        throw ELayoutError("A control must be owned by a form");
    return form;
}
} // namespace

// If the owner is not a form, RequireForm throws after the TComponent base has joined the owner;
// the base's destructor then takes it out of the owner's list again.
TControl::TControl(TComponent* owner) : TComponent(owner), FForm(RequireForm(owner)) {
    // A copy: a later change of the form's font does not reach this control.
    FFont = FForm->Font();
    FForm->InsertControl(this);
}

TControl::~TControl() {
    FForm->RemoveControl(this);
    DestroyWidget();
}

void TControl::DestroyWidget() {
    delete FWidget;
    // Cleared so that the second call, from ~TControl after a derived destructor, deletes nothing.
    FWidget = nullptr;
}

void TControl::AttachWidget(QWidget* widget) {
    FWidget = widget;
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    FontChanged();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    // Negative sizes become 0: a width of -5 is stored as 0.
    FWidth = width < 0 ? 0 : width;
    FHeight = height < 0 ? 0 : height;
    if (FWidget != nullptr)
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetVisible(bool visible) {
    FVisible = visible;
    if (FWidget != nullptr)
        FWidget->setVisible(visible);
}

void TControl::SetTabOrder(int order) {
    FTabOrder = order;
    FForm->UpdateTabOrder();
}

void TControl::SetFont(const TFont& font) {
    FFont = font;
    FontChanged();
}

void TControl::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Left")
        SetBounds(value.AsInt32(name), FTop, FWidth, FHeight);
    else if (name == "Top")
        SetBounds(FLeft, value.AsInt32(name), FWidth, FHeight);
    else if (name == "Width")
        SetBounds(FLeft, FTop, value.AsInt32(name), FHeight);
    else if (name == "Height")
        SetBounds(FLeft, FTop, FWidth, value.AsInt32(name));
    else if (name == "Visible")
        SetVisible(value.AsBoolean(name));
    else if (name == "TabOrder")
        SetTabOrder(value.AsInt32(name));
    else if (name.rfind("Font.", 0) == 0) {
        // "Font.Height" is passed on as "Height", since the prefix is five characters long.
        SetFontProperty(FFont, name.substr(5), value);
        FontChanged();
    } else
        TComponent::SetProperty(name, value);
}
