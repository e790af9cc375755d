#pragma once
// A control placed on a form: a rectangle in the form's client area with a tab position. Its
// widget lives in the library; callers only see it as an opaque pointer (tests may reach it).
#include "platform/forms/Component.h"
#include "platform/forms/Font.h"

class QWidget;
class TForm;

class TControl : public TComponent {
public:
    // `owner` must be the form the control sits on.
    explicit TControl(TComponent* owner);
    ~TControl() override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int left, int top, int width, int height);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int order);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& font);

    TForm* ParentForm() const { return FForm; }
    QWidget* Widget() const { return FWidget; }

    // Left, Top, Width, Height, Visible, TabOrder, Font.*
    void SetProperty(const std::string& name, const TLayoutValue& value) override;
    const char* ClassName() const override { return "TControl"; }

protected:
    // Takes `widget` as this control's own; it becomes a child of the form's client area.
    void AttachWidget(QWidget* widget);
    // Deletes the widget; a derived control calls it from its destructor, as its widget calls
    // back into it.
    void DestroyWidget();
    virtual void FontChanged() {}

private:
    TForm* FForm;
    QWidget* FWidget = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FVisible = true;
    int FTabOrder = -1;
    TFont FFont;
};
