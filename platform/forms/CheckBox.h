#pragma once
// A check box with a caption (code page 932). A click, or Space on the focused box, toggles it
// and then runs OnClick; setting Checked from the program runs nothing.
#include "platform/forms/Control.h"
#include "platform/forms/Events.h"

#include <string>

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    ~TCheckBox() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool Checked() const;
    void SetChecked(bool checked);

    TNotifyEvent OnClick;

    // Caption, Checked, OnClick, and TControl's.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TCheckBox"; }

protected:
    void FontChanged() override;

private:
    std::string FCaption;
};
