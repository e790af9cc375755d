#include "platform/forms/Form.h"

#include "platform/forms/Application.h"
#include "platform/forms/ComponentRegistry.h"
#include "platform/forms/Control.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FrameWait.h"
#include "platform/forms/TitleBar.h"
#include "platform/forms/Widgets.h"
#include "platform/forms/X11IconName.h"
#include "platform/resources/Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace {
std::string Line(const TLayoutValue& value) {
    return "Line " + std::to_string(value.line) + ": ";
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

TForm::TForm(TComponent* owner, std::string className)
    : TComponent(owner), FClassName(std::move(className)) {
    if (QApplication::instance() == nullptr)
        throw Exception("The application is not initialised");
    FWidget = new FormWidget(*this);
    FClient = new QWidget(FWidget);
    // A window held by a box (Dialogs.cpp) is not greyed: it looks as any window behind the
    // active one does.
    QPalette palette = FClient->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, r, palette.brush(QPalette::Inactive, r));
    }
    FClient->setPalette(palette);
}

// Leaving the components to ~TComponent would be too late: a control calls RemoveControl as it
// ends, and FControls must still exist then.
TForm::~TForm() {
    // The controls' widgets are children of the form's widget: they go first, with their
    // controls.
    DestroyComponents();
    // Takes the client area and the title bar along, as they are its children.
    delete FWidget;
}

// Called by TComponent::Destroy while the components and the window still exist, so the handler
// can use them.
void TForm::BeforeDestruction() {
    if (OnDestroy)
        Application->Guarded([this] { OnDestroy(this); });
}

void TForm::SetCaption(const std::string& caption) {
    FCaption = caption;
    FWidget->setWindowTitle(FromAnsi(caption));
    // The title bar may not exist yet; ApplyFrame gives it the stored caption when it creates it.
    if (FTitleBar != nullptr)
        FTitleBar->SetCaption(FromAnsi(caption));
}

void TForm::SetPosition(int left, int top) {
    // The position is stored as well as applied, because ApplyFrame moves the window again after
    // changing its flags.
    FLeft = left;
    FTop = top;
    FWidget->move(left, top);
}

void TForm::SetClientSize(int width, int height) {
    FClientWidth = std::max(0, width);
    FClientHeight = std::max(0, height);
    ApplyFrame();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    FBorderStyle = style;
    ApplyFrame();
}

void TForm::SetFont(const TFont& font) {
    FFont = font;
    FWidget->setFont(ToQFont(font));
}

// Rebuilds the window's frame from the stored style, icons, size and position. In FBorderIcons, 1
// is the system menu with the close box, 2 minimise and 4 maximise; a dialog frame looks at bit 1
// alone.
void TForm::ApplyFrame() {
    // Read before the flags change, since changing them hides the window; the last step shows it
    // again.
    const bool wasVisible = FWidget->isVisible();
    const bool ownFrame = FBorderStyle == TFormBorderStyle::bsDialog && ProgramDrawsFrames();
    Qt::WindowFlags flags = Qt::Window;
    if (ownFrame) {
        // The frame is the title bar's, inside the window.
        flags |= Qt::FramelessWindowHint;
    } else if (FBorderStyle == TFormBorderStyle::bsDialog) {
        // A dialog frame is a fixed-size frame with a close box at most, not a dialog window:
        // a dialog-type window is taken for a transient of the program and left out of the
        // task bar, where the main window must stand under the program's name.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if ((FBorderIcons & 1) != 0)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if ((FBorderIcons & 1) != 0)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((FBorderIcons & 2) != 0)
            flags |= Qt::WindowMinimizeButtonHint;
        if ((FBorderIcons & 4) != 0)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    // Setting equal flags would hide and show the window for nothing, for instance when just the
    // client size changes.
    if (FWidget->windowFlags() != flags)
        FWidget->setWindowFlags(flags); // hides the window
    // Created the first time it is needed and kept afterwards; a switch to another style hides it.
    if (ownFrame && FTitleBar == nullptr) {
        FTitleBar = new TitleBar(FWidget);
        FTitleBar->SetCaption(FromAnsi(FCaption));
    }
    if (FTitleBar != nullptr) {
        FTitleBar->setVisible(ownFrame);
        FTitleBar->SetCloseBox((FBorderIcons & 1) != 0);
    }
    if (FBorderStyle == TFormBorderStyle::bsDialog) {
        // The title bar lies inside the window, so its height is added: a 300 by 200 client area
        // needs a window 300 wide and 200 + TitleBar::Height high.
        FWidget->setFixedSize(FClientWidth, FClientHeight + (ownFrame ? TitleBar::Height : 0));
    } else {
        // Lifts the limits that setFixedSize left from an earlier dialog style; with them in place
        // the resize below would have no effect.
        FWidget->setMinimumSize(0, 0);
        FWidget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        FWidget->resize(FClientWidth, FClientHeight);
    }
    // Called directly because Qt sends no resize event when the size stays the same, while the
    // title bar may have appeared or gone.
    WindowResized();
    FWidget->move(FLeft, FTop);
    if (wasVisible && !FWidget->isVisible())
        FWidget->show();
}

void TForm::WindowResized() {
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet shown, and the client area would then be placed under the bar.
    const int top = FTitleBar != nullptr && !FTitleBar->isHidden() ? TitleBar::Height : 0;
    if (top != 0)
        FTitleBar->setGeometry(0, 0, FWidget->width(), top);
    // A dialog keeps the client size it was given; a sizeable form's client area follows the
    // window.
    if (FBorderStyle == TFormBorderStyle::bsDialog)
        FClient->setGeometry(0, top, FClientWidth, FClientHeight);
    else
        FClient->setGeometry(FWidget->rect());
}

bool TForm::Visible() const {
    return FWidget->isVisible();
}

void TForm::KeepOnScreen() {
    // The laid-out place is in the screen's units, which a scale factor enlarges with the window
    // (QT_SCALE_FACTOR=2 puts a window laid out for 1024 x 768 partly below the screen): the
    // window, with a window manager's frame around it, is kept inside the screen's free area.
    // A window inside it stays where it is; the stored Left and Top stay as laid out.
    if (ProgramDrawsFrames())
        return; // the compositor places windows
    QScreen* screen = QGuiApplication::screenAt(FWidget->geometry().center());
    if (screen == nullptr)
        screen = FWidget->screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // Once the window manager has framed the window, its frame is known and a move places it;
    // before, a move places the window itself and a frame of a common size, in screen pixels
    // (which the scale factor does not enlarge), is reckoned around it.
    const QMargins known =
        FWidget->windowHandle() != nullptr ? FWidget->windowHandle()->frameMargins() : QMargins();
    QMargins frame = known;
    if (frame.isNull()) {
        const qreal scale = std::max<qreal>(1, FWidget->devicePixelRatioF());
        const int border = static_cast<int>(std::ceil(4 / scale));
        frame = QMargins(border, static_cast<int>(std::ceil(30 / scale)), border, border);
    }
    const QRect outer = FWidget->geometry().marginsAdded(frame);
    if (area.contains(outer))
        return;
    // Where the window is taller or wider than the area, its caption and left edge stay in it.
    const int left =
        std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
    const int top = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
    // The window's own place, its frame around it: the one meaning every window manager gives
    // to a move. Not shown yet, the widget takes it with it to the screen.
    QWindow* window = FWidget->windowHandle();
    if (FWidget->isVisible() && window != nullptr)
        window->setPosition(left + frame.left(), top + frame.top());
    else
        FWidget->move(left + frame.left(), top + frame.top());
}

void TForm::Show() {
    // Task bars name a window by its icon name: the program's, not the long caption.
    SetIconName(FWidget, FromAnsi(Application->Title()));
    if (!FWidget->isVisible())
        KeepOnScreen();
    FWidget->show();
    FWidget->raise();
    FWidget->activateWindow();
}

void TForm::Hide() {
    FWidget->hide();
}

void TForm::Close() {
    FWidget->close();
}

void TForm::Update() {
    // Paints synchronously into the window's backing store and flushes it to the screen.
    if (FWidget->isVisible())
        FWidget->repaint();
}

void TForm::UpdateFrame(std::chrono::steady_clock::time_point shownBy) {
    Update();
    // A hidden window has no frame to wait for, and its native window handle may not exist yet.
    if (FWidget->isVisible())
        WaitForFrameShown(FWidget->windowHandle(), shownBy);
}

bool TForm::CloseQuery() {
    // A close request while a modal box is up would run the close handler inside another
    // handler; the box's nested loop must not let that happen.
    if (OpenMessageBoxes() > 0)
        return false;
    // Starts as caHide, so a form without OnClose, or a handler that leaves the action alone, lets
    // the window close.
    TCloseAction action = TCloseAction::caHide;
    // Guarded returns false when the handler raised; the window then stays open.
    if (OnClose && !Application->Guarded([&] { OnClose(this, action); }))
        return false;
    if (action == TCloseAction::caNone)
        return false;
    // Reached once the close is certain: closing the main form ends the program's event loop,
    // while another form is just hidden.
    if (Application->MainForm() == this)
        Application->Terminate();
    return true;
}

void TForm::WindowLost() {
    // A form shown modally ends as its close box would end it.
    if (FWidget->windowModality() != Qt::NonModal && FModalResult == TModalResult::mrNone)
        FModalResult = TModalResult::mrCancel;
    FWidget->hide();
    if (OnWindowLost)
        Application->Guarded([this] { OnWindowLost(this); });
    if (Application->MainForm() == this)
        Application->Terminate();
}

void TForm::InsertControl(TControl* control) {
    FControls.push_back(control);
}

void TForm::RemoveControl(TControl* control) {
    FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
}

// Builds the Tab chain from the controls with a tab order of 0 or more whose widget can take the
// focus. The sort is stable, so equal orders keep their creation order: A, B and C with orders 2,
// 0 and 0 give B, C, A.
void TForm::UpdateTabOrder() {
    std::vector<TControl*> ordered;
    for (TControl* control : FControls)
        if (control->TabOrder() >= 0 && control->Widget() != nullptr &&
            control->Widget()->focusPolicy() != Qt::NoFocus)
            ordered.push_back(control);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    // Qt links two widgets per call, so the pairs must be set from front to back: B to C, then C
    // to A.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
    FTabControls = ordered;
}

void TForm::FocusFirstControl() {
    // A window shown again keeps the focus widget it had before.
    if (!FTabControls.empty() && FWidget->focusWidget() == nullptr)
        FTabControls.front()->Widget()->setFocus(Qt::TabFocusReason);
}

// Applies one stored property. Left, Top and the two client sizes come separately, so the setter
// gets the stored value for the other half of the pair and the order in the layout does not
// matter.
void TForm::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Caption") {
        SetCaption(value.AsString(name));
    } else if (name == "Left") {
        SetPosition(value.AsInt32(name), FTop);
    } else if (name == "Top") {
        SetPosition(FLeft, value.AsInt32(name));
    } else if (name == "ClientWidth") {
        SetClientSize(value.AsInt32(name), FClientHeight);
    } else if (name == "ClientHeight") {
        SetClientSize(FClientWidth, value.AsInt32(name));
    } else if (name == "BorderStyle") {
        const std::string& style = value.AsIdentifier(name);
        if (style == "Dialog")
            SetBorderStyle(TFormBorderStyle::bsDialog);
        else if (style == "Sizeable")
            SetBorderStyle(TFormBorderStyle::bsSizeable);
        else
            throw ELayoutError(Line(value) + "unknown border style \"" + style + "\"");
    } else if (name == "BorderIcons") {
        // Collected apart from FBorderIcons, so an unknown item leaves the icons unchanged.
        // SystemMenu with Minimize gives 1 | 2 = 3.
        unsigned icons = 0;
        for (const std::string& item : value.AsSet(name)) {
            if (item == "SystemMenu")
                icons |= 1;
            else if (item == "Minimize")
                icons |= 2;
            else if (item == "Maximize")
                icons |= 4;
            else
                throw ELayoutError(Line(value) + "unknown border icon \"" + item + "\"");
        }
        FBorderIcons = icons;
        ApplyFrame();
    } else if (name == "PixelsPerInch") {
        // Layouts are kept in screen pixels; a layout drawn at another density would need
        // scaling, which nothing here does.
        if (value.AsInt32(name) != 96)
            throw ELayoutError(Line(value) + "only layouts made at 96 pixels per inch are read");
        FPixelsPerInch = 96;
    } else if (name.rfind("Font.", 0) == 0) {
        // Changed on a copy and set through SetFont, so that the field and the widget get the new
        // font together.
        TFont font = FFont;
        SetFontProperty(font, name.substr(5), value);
        SetFont(font);
    } else if (name == "OnCreate") {
        OnCreate = FindNotifyHandler(value);
    } else if (name == "OnClose") {
        OnClose = FindCloseHandler(value);
    } else if (name == "OnDestroy") {
        OnDestroy = FindNotifyHandler(value);
    } else {
        TComponent::SetProperty(name, value);
    }
}

// Turns a handler name from the layout into the function registered under it; controls call this
// for their OnClick. Handlers must be registered before the layout is read. Close handlers have a
// map of their own, so naming one here is an error.
TNotifyEvent TForm::FindNotifyHandler(const TLayoutValue& name) const {
    const std::string& handler = name.AsIdentifier("event");
    auto it = FNotifyHandlers.find(handler);
    if (it == FNotifyHandlers.end())
        throw ELayoutError(Line(name) + "class " + FClassName + " has no event handler \"" +
                           handler + "\" of this kind");
    return it->second;
}

TCloseEvent TForm::FindCloseHandler(const TLayoutValue& name) const {
    const std::string& handler = name.AsIdentifier("event");
    auto it = FCloseHandlers.find(handler);
    if (it == FCloseHandlers.end())
        throw ELayoutError(Line(name) + "class " + FClassName + " has no close handler \"" +
                           handler + "\"");
    return it->second;
}

void TForm::ReadLayout() {
    // Resources are looked up by the class name in capitals: a class TSample is sought as TSAMPLE.
    const std::string resourceName = Upper(FClassName);
    HRSRC resource = FindResourceA(nullptr, resourceName.c_str(), "LAYOUT");
    if (resource == nullptr)
        throw ELayoutError("Layout \"" + resourceName +
                           "\" not found among the program's resources");
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    // The length comes from the resource, so the text needs no terminating zero.
    ReadLayoutText(std::string_view(bytes, SizeofResource(nullptr, resource)));
}

void TForm::ReadLayoutText(std::string_view text) {
    ApplyLayout(ParseLayout(text));
}

// Fills the form from a parsed layout, whose first object must be the form itself and whose other
// objects become its components. Loaded is called in a second pass, when the components exist and
// have their properties, so it may rely on the others. The form's own Loaded comes last, after the
// tab order is set.
void TForm::ApplyLayout(const TLayoutDocument& document) {
    const TLayoutObject& self = document.objects.front();
    if (self.className != FClassName)
        throw ELayoutError("Line " + std::to_string(self.line) + ": the layout is for class " +
                           self.className + ", not " + FClassName);
    SetState(TComponentStateFlag::csLoading, true);
    SetName(self.name);
    // The form's properties go first because a new control copies the form's font.
    for (const TLayoutProperty& property : self.properties)
        SetProperty(property.name, property.value);

    std::set<std::string> bound;
    std::vector<TComponent*> created;
    for (std::size_t i = 1; i < document.objects.size(); ++i) {
        const TLayoutObject& object = document.objects[i];
        // Names must be unique among the form and its components, including those created before
        // the layout was applied, as FindComponent returns the first match.
        if (object.name == self.name || FindComponent(object.name) != nullptr)
            throw ELayoutError("Line " + std::to_string(object.line) + ": a component named " +
                               object.name + " exists already");
        TComponent* component = nullptr;
        try {
            component = CreateRegisteredComponent(object.className, this);
        } catch (const ELayoutError& error) {
            // The registry does not know the line, so the error is raised again with it in front.
            throw ELayoutError("Line " + std::to_string(object.line) + ": " + error.Message());
        }
        component->SetName(object.name);
        component->SetState(TComponentStateFlag::csLoading, true);
        created.push_back(component);
        if (auto field = FFields.find(object.name); field != FFields.end()) {
            // The field is bound before the properties are applied, so code run by a property
            // setter can already use it. An object without a field is simply owned by the form.
            field->second(component);
            bound.insert(object.name);
        }
        for (const TLayoutProperty& property : object.properties)
            component->SetProperty(property.name, property.value);
    }
    // A field the class declares but the layout lacks is an error, while extra components are
    // accepted.
    for (const auto& field : FFields)
        if (bound.count(field.first) == 0)
            throw ELayoutError("The layout has no component \"" + field.first + "\" for class " +
                               FClassName);
    for (TComponent* component : created) {
        component->SetState(TComponentStateFlag::csLoading, false);
        component->Loaded();
    }
    SetState(TComponentStateFlag::csLoading, false);
    UpdateTabOrder();
    Loaded();
}

void TForm::DoCreate() {
    if (OnCreate)
        Application->Guarded([this] { OnCreate(this); });
}

FormWidget::FormWidget(TForm& form) : QWidget(nullptr), FForm(form) {
    // The TForm owns this widget and deletes it in its destructor, so Qt must not delete it on
    // close; an accepted close just hides the window.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// TForm::Close and the window's close box both arrive here, so the two obey the same CloseQuery
// answer.
void FormWidget::closeEvent(QCloseEvent* event) {
    if (FForm.CloseQuery())
        event->accept();
    else
        event->ignore();
}

void FormWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A fixed dialog frame is never full screen nor maximised, whatever a window manager offers
    // (icewm's Alt+F11): the content would sit in a corner of an empty screen.
    if (event->type() == QEvent::WindowStateChange &&
        FForm.BorderStyle() == TFormBorderStyle::bsDialog &&
        (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) != 0)
        setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
}

void FormWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FForm.WindowResized();
}

void FormWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The first paint comes once the window is on the screen, by when a window manager has
    // framed it: the frame it really drew is known then.
    if (!FFramed && windowHandle() != nullptr && !windowHandle()->frameMargins().isNull()) {
        FFramed = true;
        QTimer::singleShot(0, this, [this] { FForm.KeepOnScreen(); });
    }
}

void FormWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FForm.FocusFirstControl();
}
