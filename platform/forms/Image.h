#pragma once
// An image control: holds one indexed picture and shows it either stretched over the control
// (pixels repeated, never smoothed) or at its own size, the control taking the picture's size.
#include "platform/forms/Control.h"
#include "platform/forms/Events.h"
#include "platform/forms/Graphics.h"

#include <string>

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;

    TBitmap& Picture() { return FPicture; }
    const TBitmap& Picture() const { return FPicture; }
    // The drawing surface onto the picture; every drawing repaints the control later, or at
    // once with the form's Update.
    TCanvas& Canvas() { return FPicture.Canvas(); }

    bool Stretch() const { return FStretch; }
    void SetStretch(bool stretch);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);

    // Loads the picture from the bitmap resource `name` of the program.
    void LoadPictureResource(const std::string& name);

    // What the picture shows, in words, for screen readers (code page 932); they hear of
    // every change.
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& description);

    TNotifyEvent OnClick;
    // Runs OnClick as a click on the control does.
    void Click();

    // Stretch, AutoSize, Picture (a bitmap resource name), OnClick, and TControl's.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TImage"; }

private:
    void PictureChanged();

    TBitmap FPicture;
    bool FStretch = false;
    bool FAutoSize = false;
    std::string FDescription;
};
