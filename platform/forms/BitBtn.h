#pragma once
// A push button with a caption (code page 932). A click, Space or Enter on the focused button
// runs OnClick.
#include "platform/forms/Control.h"
#include "platform/forms/Events.h"

#include <string>

class TBitBtn : public TControl {
public:
    explicit TBitBtn(TComponent* owner);
    ~TBitBtn() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);

    TNotifyEvent OnClick;
    void Click();

    // Caption, OnClick, and TControl's.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TBitBtn"; }

protected:
    void FontChanged() override;

private:
    std::string FCaption;
};
