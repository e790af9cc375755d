#pragma once
// A top-level window built from a stored layout. A derived form publishes its component fields
// and its event handlers by name in its constructor; reading the layout creates the components
// in stored order, applies their properties in stored order, fills the published fields and
// binds the events to the published handlers.
#include "platform/forms/Component.h"
#include "platform/forms/Events.h"
#include "platform/forms/Font.h"
#include "platform/forms/Layout.h"
#include "platform/forms/LayoutError.h"
#include "platform/forms/ModalResult.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QWidget;
class TControl;
class TitleBar;

enum class TFormBorderStyle { bsSizeable, bsDialog };

class TForm : public TComponent {
public:
    // `className` is the name the layout gives the form's class; its layout is the program's
    // resource of that name, in capitals, of type "LAYOUT".
    TForm(TComponent* owner, std::string className);
    ~TForm() override;

    const char* ClassName() const override { return FClassName.c_str(); }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    void SetPosition(int left, int top);
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    void SetClientSize(int width, int height);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& font);
    int PixelsPerInch() const { return FPixelsPerInch; }

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;
    TNotifyEvent OnDestroy;
    // The window system has destroyed the window under the program (not a close: no close
    // handler runs, there is no window left to run it on). Runs after the form has hidden.
    TNotifyEvent OnWindowLost;

    bool Visible() const;
    void Show();
    void Hide();
    // Asks the window to close, as its close box does: runs OnClose, then hides the window
    // unless the handler failed or kept it.
    void Close();
    // Redraws now whatever is due to be redrawn, before the caller goes on.
    void Update();
    // The same, for a frame of an animation: also waits until this frame has reached the
    // screen (where the display server paces frames, Wayland, until it has taken it; else for
    // one refresh of the screen), so that the next one does not replace it unseen; never past
    // `shownBy`.
    void UpdateFrame(std::chrono::steady_clock::time_point shownBy);

    // Shows the form as the one window that takes input and runs the event loop until its
    // ModalResult is set (by a button that carries one; the close box sets mrCancel), then
    // hides it and answers the result. (FormModal.cpp)
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult result) { FModalResult = result; }
    // A caption that code page 932 cannot hold, as UTF-8, for the library's own tools;
    // Caption() answers it in code page 932, or nothing when that cannot hold it. (FormModal.cpp)
    void SetCaptionUtf8(const std::string& caption);

    // Reads and applies the layout resource; then the text form of the same.
    void ReadLayout();
    void ReadLayoutText(std::string_view text);
    // Runs OnCreate; an error it raises is shown in the standard error box.
    void DoCreate();

    // The window itself.
    QWidget* Widget() const { return FWidget; }
    // The client area inside it, the parent of the controls' widgets: laid out at the form's
    // client size and, for a dialog frame, kept there even where a window manager makes the
    // window larger, so nothing laid out beyond the client area ever shows.
    QWidget* ClientWidget() const { return FClient; }
    // Called by the form's widget when its window has been given a new size.
    void WindowResized();
    // Moves the window, laid out where the screen cannot hold it, into the screen's free
    // area; called when it is shown and again once a window manager has framed it.
    void KeepOnScreen();
    // Called by the form's widget when its window is asked to close.
    bool CloseQuery();
    // Called when the window system has destroyed the window: the form hides (shown modally,
    // with mrCancel), runs OnWindowLost and, the main form, ends the program.
    void WindowLost();

    // Controls on this form, in creation order; focus moves along their tab order.
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void UpdateTabOrder();
    // Gives the focus to the first control in tab order unless a control has it already.
    void FocusFirstControl();

    // Caption, Left, Top, ClientWidth, ClientHeight, BorderStyle, BorderIcons, PixelsPerInch,
    // Font.*, OnCreate, OnClose, OnDestroy.
    void SetProperty(const std::string& name, const TLayoutValue& value) override;

    // The published handler `name`, for a layout's event property; raises ELayoutError when the
    // form has none of that name and kind.
    TNotifyEvent FindNotifyHandler(const TLayoutValue& name) const;
    TCloseEvent FindCloseHandler(const TLayoutValue& name) const;

protected:
    template <class Form>
    void PublishHandler(const std::string& name, void (Form::*method)(TComponent*)) {
        Form* self = static_cast<Form*>(this);
        FNotifyHandlers[name] = [self, method](TComponent* sender) { (self->*method)(sender); };
    }
    template <class Form>
    void PublishHandler(const std::string& name, void (Form::*method)(TComponent*, TCloseAction&)) {
        Form* self = static_cast<Form*>(this);
        FCloseHandlers[name] = [self, method](TComponent* sender, TCloseAction& action) {
            (self->*method)(sender, action);
        };
    }
    // `field` is filled with the layout's component `name`, which must be a T.
    template <class T> void PublishField(const std::string& name, T*& field) {
        FFields[name] = [&field, name](TComponent* component) {
            T* typed = dynamic_cast<T*>(component);
            if (typed == nullptr)
                throw ELayoutError("Component \"" + name + "\" is a " + component->ClassName() +
                                   ", not of the class its field expects");
            field = typed;
        };
    }

    void BeforeDestruction() override;

private:
    void ApplyLayout(const TLayoutDocument& document);
    void ApplyFrame();

    std::string FClassName;
    QWidget* FWidget = nullptr;
    QWidget* FClient = nullptr;
    TitleBar* FTitleBar = nullptr; // where the program draws the frame itself
    std::string FCaption;
    int FLeft = 0;
    int FTop = 0;
    int FClientWidth = 0;
    int FClientHeight = 0;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    unsigned FBorderIcons = 7; // system menu 1, minimise 2, maximise 4
    int FPixelsPerInch = 96;
    TModalResult FModalResult = TModalResult::mrNone;
    TFont FFont;
    std::vector<TControl*> FControls;
    std::vector<TControl*> FTabControls; // focusable controls by tab order
    std::map<std::string, TNotifyEvent> FNotifyHandlers;
    std::map<std::string, TCloseEvent> FCloseHandlers;
    std::map<std::string, std::function<void(TComponent*)>> FFields;
};
