#include "platform/forms/CheckBox.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/Widgets.h"

#include <QCheckBox>

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner) {
    auto* widget = new CheckBoxWidget(ParentForm()->ClientWidget());
    AttachWidget(widget);
    // `clicked` comes from the person only (mouse or Space), never from SetChecked.
    QObject::connect(widget, &QCheckBox::clicked, [this] {
        Application->Guarded([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

TCheckBox::~TCheckBox() {
    DestroyWidget();
}

void TCheckBox::SetCaption(const std::string& caption) {
    FCaption = caption;
    static_cast<QCheckBox*>(Widget())->setText(FromAnsi(caption));
}

// There is no field behind this: the answer is read from the widget, so it can be asked just while
// the widget exists, from the constructor until DestroyWidget.
bool TCheckBox::Checked() const {
    return static_cast<QCheckBox*>(Widget())->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    static_cast<QCheckBox*>(Widget())->setChecked(checked);
}

void TCheckBox::FontChanged() {
    if (Widget() != nullptr)
        Widget()->setFont(ToQFont(Font()));
}

void TCheckBox::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Caption")
        SetCaption(value.AsString(name));
    else if (name == "Checked")
        SetChecked(value.AsBoolean(name));
    else if (name == "OnClick")
        OnClick = ParentForm()->FindNotifyHandler(value);
    else
        TControl::SetProperty(name, value);
}
