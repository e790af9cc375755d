#pragma once
// A push button with a caption (code page 932), as dialogs carry them. A click, or Space,
// Return or Enter on the focused button, runs OnClick and then hands the button's ModalResult
// (when it has one) to its form, which ends the form's ShowModal. On its form, Return and Enter
// press the Default button while no button has the focus, and Escape presses the Cancel
// button. The button Return would press is drawn as the default one.
#include "platform/forms/Control.h"
#include "platform/forms/Events.h"
#include "platform/forms/ModalResult.h"

#include <string>

class QShortcut;

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value);
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult result) { FModalResult = result; }

    TNotifyEvent OnClick;
    void Click();

    // Caption, Default, Cancel, ModalResult (None, Ok or Cancel), OnClick, and TControl's.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TButton"; }

protected:
    void FontChanged() override;

private:
    void ShowWhatReturnDoes();

    std::string FCaption;
    bool FDefault = false;
    bool FCancel = false;
    TModalResult FModalResult = TModalResult::mrNone;
    QShortcut* FReturnKey = nullptr;
    QShortcut* FEnterKey = nullptr;
    QShortcut* FEscapeKey = nullptr;
};
