// The form library on Qt's offscreen platform: layouts read into forms, events, boxes, the
// event loop, the program start.
#include "platform/forms/Form.h"
#include "platform/forms/Application.h"
#include "platform/forms/BitBtn.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Image.h"
#include "platform/forms/StartUp.h"
#include "platform/text/ShiftJis.h"
#include "tests/platform/forms/RecorderComponent.h"
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Requests caught by the hook set in SetUp, in place of boxes on the screen. SetUp empties the
// list, so index 0 is the running test's own first box.
std::vector<TMessageBoxRequest> Boxes;

// The parts of a real box on the screen.
QString BoxText(QWidget* box) {
    // An icon is a label too, but one with a pixmap. The first label without a pixmap is therefore
    // the text, and a box with no such label gives a null string.
    for (auto* label : box->findChildren<QLabel*>())
        if (label->pixmap().isNull())
            return label->text();
    return QString();
}
// Takes the first push button at any depth, or null if there is none. Callers click the result
// directly, so it fits only boxes that have a button.
QPushButton* OkButton(QWidget* box) {
    return box->findChild<QPushButton*>();
}
// The title is kept as Shift-JIS bytes, so it goes through UTF-8 before it can be compared with a
// Qt string.
QString FromTitle() {
    return QString::fromStdString(ShiftJisToUtf8(Application->Title()));
}

// Publishes its handlers under the names that layout texts use, so a line such as "OnClick =
// Clicked" can be bound to a method. Each handler writes to Log before it may raise, so the log
// shows that it ran even when it failed. The flags let a test choose which handler fails.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner, std::string className = "TTestForm")
        : TForm(owner, std::move(className)) {
        // The names have to be published before a layout is read, so the constructor does it. The
        // signature counts as well: Closing takes an action and can serve only OnClose, while
        // Clicked is refused there.
        PublishHandler("Clicked", &TTestForm::Clicked);
        PublishHandler("Created", &TTestForm::Created);
        PublishHandler("Closing", &TTestForm::Closing);
        PublishHandler("Destroyed", &TTestForm::Destroyed);
    }

    void Clicked(TComponent* sender) {
        Log.push_back("click " + sender->Name());
        if (FailClick)
            throw Exception("click failed");
    }
    void Created(TComponent*) {
        Log.push_back("created");
        if (FailCreate)
            throw Exception(Utf8ToShiftJis("作れない"));
    }
    void Closing(TComponent*, TCloseAction& action) {
        Log.push_back("closing");
        if (FailClose)
            throw Exception("close failed");
        // Reached only when no failure was asked for; after a raise the caller's action is left as
        // it was.
        action = CloseAction;
    }
    void Destroyed(TComponent*) { Log.push_back("destroyed"); }

    bool FailClick = false;
    bool FailClose = false;
    TCloseAction CloseAction = TCloseAction::caHide;
    // Static because CreateForm makes the form and reads its layout in one call, which leaves a
    // test no instance to set the flag on before OnCreate runs. It outlives the forms, so SetUp
    // resets it.
    static inline bool FailCreate = false;
};

// A form that wants a component field filled from its layout.
class TFieldForm : public TTestForm {
public:
    // The class name handed to the base must match the one in the layout's first line, or the
    // layout is refused as being for another class.
    explicit TFieldForm(TComponent* owner) : TTestForm(owner, "TFieldForm") {
        // Links the field to the component of the same name; reading the layout stores the
        // pointer, so the field is null until then.
        PublishField("Picture1", Picture1);
    }
    TImage* Picture1 = nullptr;
};

class TBrokenForm : public TForm {
public:
    explicit TBrokenForm(TComponent* owner) : TForm(owner, "TBrokenForm") {}
};

// Several tests depend on these numbers. The image covers x and y from 0 to 99, Button1 covers x
// 100 to 199 and y 0 to 49, and Button2 lies below it. The tab orders run against the creation
// order, so a test can tell which of the two decides the focus.
const char* const Controls = "[Form : TTestForm]\n"
                             "Caption = \"テスト\"\n"
                             "ClientWidth = 200\n"
                             "ClientHeight = 120\n"
                             "BorderStyle = Dialog\n"
                             "BorderIcons = [SystemMenu]\n"
                             "OnCreate = Created\n"
                             "OnClose = Closing\n"
                             "OnDestroy = Destroyed\n"
                             "[Image1 : TImage]\n"
                             "Left = 0\nTop = 0\nWidth = 100\nHeight = 100\n"
                             "OnClick = Clicked\n"
                             "[Mix1 : TRecorder]\n"
                             "Activated = true\n"
                             "Channels = 15\n"
                             "[Button1 : TBitBtn]\n"
                             "Left = 100\nTop = 0\nWidth = 100\nHeight = 50\n"
                             "Caption = \"一\"\n"
                             "TabOrder = 1\n"
                             "OnClick = Clicked\n"
                             "[Button2 : TBitBtn]\n"
                             "Left = 100\nTop = 50\nWidth = 100\nHeight = 50\n"
                             "Caption = \"二\"\n"
                             "TabOrder = 0\n"
                             "OnClick = Clicked\n";

class FormTest : public testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        // The title is not ASCII, so each check of a caption also covers the conversion to and
        // from Shift-JIS.
        Application->SetTitle(Utf8ToShiftJis("題名"));
        SetMessageBoxHook([](const TMessageBoxRequest& request) { Boxes.push_back(request); });
        Boxes.clear();
        // Tearing down the previous test's forms writes "destroyed" entries, so the log has to be
        // emptied here, before the next test.
        Log.clear();
        TTestForm::FailCreate = false;
    }
    void TearDown() override {
        // The forms go while the hook is still set, so a box asked for by a destroy handler is
        // recorded and does not wait for a click.
        Application->DestroyForms();
        SetMessageBoxHook(nullptr);
    }

    // Application owns the form, so a test may leave it for TearDown to destroy. The form is read
    // but not shown; a test that clicks or focuses must call Show first.
    TTestForm* Make(const char* layout = Controls) {
        auto* form = new TTestForm(Application);
        form->ReadLayoutText(layout);
        return form;
    }

    static QWidget* WidgetOf(TComponent* form, const char* name) {
        // The cast is unchecked: the name must belong to a TControl that the layout created.
        return static_cast<TControl*>(form->FindComponent(name))->Widget();
    }
};

struct LayoutFault {
    std::string layout;
    const char* expected;
};

// Each layout, read into a new form of class F, raises a layout error whose message holds the
// expected text.
template <typename F> void ExpectLayoutFaults(const std::vector<LayoutFault>& faults) {
    for (const LayoutFault& c : faults) {
        SCOPED_TRACE(c.layout);
        // A failed read can leave a form half filled, so each case gets a new one and deletes it
        // before the next. An error of another type is not caught here and fails the test.
        auto* form = new F(Application);
        try {
            form->ReadLayoutText(c.layout);
            // ADD_FAILURE records the failure without returning, so the form is still deleted and
            // the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ELayoutError& error) {
            EXPECT_NE(error.Message().find(c.expected), std::string::npos) << error.Message();
        }
        delete form;
    }
}

TEST_F(FormTest, LayoutCreatesInStoredOrderAndAppliesPropertiesInStoredOrder) {
    TTestForm* form = Make();
    // An assertion that stops the test, because the loop below reads components 0 to 3 and must
    // not run on a shorter list.
    ASSERT_EQ(form->ComponentCount(), 4);
    const char* names[] = {"Image1", "Mix1", "Button1", "Button2"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->Components(i)->Name(), names[i]);
    EXPECT_EQ(form->Name(), "Form");
    // The outside class got its properties in stored order, then its Loaded.
    EXPECT_EQ(Log, (std::vector<std::string>{"create recorder", "Activated 1", "Channels 15",
                                             "loaded Mix1"}));
    EXPECT_EQ(form->Caption(), Utf8ToShiftJis("テスト"));
    EXPECT_EQ(form->Widget()->windowTitle(), QString::fromUtf8("テスト"));
    EXPECT_EQ(form->ClientWidth(), 200);
    // Equal minimum and maximum sizes are how the Dialog border style shows in Qt: the window
    // cannot be resized from its 200 by 120.
    EXPECT_EQ(form->Widget()->minimumSize(), QSize(200, 120));
    EXPECT_EQ(form->Widget()->maximumSize(), QSize(200, 120));
    EXPECT_EQ(WidgetOf(form, "Button1")->geometry(), QRect(100, 0, 100, 50));
    EXPECT_FALSE(form->Visible()); // forms appear when shown, not when read
}

TEST_F(FormTest, DestroyingAFormRunsItsDestroyEventBeforeItsComponentsGo) {
    TTestForm* form = Make();
    Log.clear();
    TComponent::Destroy(form);
    // The order lets a destroy handler still use the form's components. Mix1 logs its end only
    // after the handler has run.
    EXPECT_EQ(Log, (std::vector<std::string>{"destroyed", "destroy Mix1"}));
    // The form has also left its owner's list, so DestroyForms in TearDown does not meet it a
    // second time.
    EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST_F(FormTest, LayoutFaultsAreErrorsThatSayWhatIsWrong) {
    const std::vector<LayoutFault> cases = {
        {"[F : TOther]\n", "Line 1: the layout is for class TOther, not TTestForm"},
        {"[F : TTestForm]\n[X : TNoSuch]\n", "Line 2: Class \"TNoSuch\" not found"},
        {"[F : TTestForm]\nColour = 3\n", "Line 2: class TTestForm has no property \"Colour\""},
        {"[F : TTestForm]\n[I : TImage]\nCaption = \"x\"\n",
         "Line 3: class TImage has no property \"Caption\""},
        {"[F : TTestForm]\n[M : TRecorder]\nVolume = 1\n",
         "Line 3: class TRecorder has no property \"Volume\""},
        {"[F : TTestForm]\n[I : TImage]\nOnClick = Missing\n",
         "Line 3: class TTestForm has no event handler \"Missing\""},
        {"[F : TTestForm]\nOnClose = Clicked\n",
         "Line 2: class TTestForm has no close handler \"Clicked\""},
        {"[F : TTestForm]\nOnCreate = Closing\n",
         "Line 2: class TTestForm has no event handler \"Closing\""},
        {"[F : TTestForm]\n[I : TImage]\nWidth = wide\n",
         "Line 3: property \"Width\" needs a 32-bit integer"},
        {"[F : TTestForm]\n[I : TImage]\nPicture = NOSUCHPICTURE\n",
         "Picture \"NOSUCHPICTURE\" not found"},
        {"[F : TTestForm]\n[I : TImage]\n[I : TImage]\n",
         "Line 3: a component named I exists already"},
        {"[F : TTestForm]\nBorderStyle = Round\n", "Line 2: unknown border style \"Round\""},
        {"[F : TTestForm]\nPixelsPerInch = 120\n", "Line 2: only layouts made at 96"},
        {"[F : TTestForm]\nFont.Style = [Wide]\n", "Line 2: unknown font style \"Wide\""},
        {"[F : TTestForm]\nFont.Size = 3\n", "Line 2: fonts have no property \"Size\""},
    };
    ExpectLayoutFaults<TTestForm>(cases);
}

TEST_F(FormTest, PublishedFieldsAreFilledAndMustBeInTheLayout) {
    {
        auto* form = new TFieldForm(Application);
        form->ReadLayoutText("[F : TFieldForm]\n[Picture1 : TImage]\n");
        EXPECT_EQ(form->Picture1, form->FindComponent("Picture1"));
        delete form;
    }
    // A missing component and one of the wrong class are both refused, so after a successful read
    // the form can use the field without checking it.
    const std::vector<LayoutFault> cases = {
        {"[F : TFieldForm]\n", "The layout has no component \"Picture1\" for class TFieldForm"},
        {"[F : TFieldForm]\n[Picture1 : TBitBtn]\n",
         "Component \"Picture1\" is a TBitBtn, not of the class its field expects"},
    };
    ExpectLayoutFaults<TFieldForm>(cases);
}

TEST_F(FormTest, AnErrorInAHandlerGoesToTheStandardErrorBoxAndTheProgramGoesOn) {
    TTestForm* form = Make();
    form->Show();
    form->FailClick = true;
    auto* button = static_cast<QPushButton*>(WidgetOf(form, "Button1"));
    // The click is delivered before mouseClick returns, so the handler has raised and the box is
    // recorded by the next line. The exception must be caught before it gets back into Qt's event
    // code.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, TMessageBoxKind::Error);
    EXPECT_EQ(Boxes[0].caption, Utf8ToShiftJis("題名"));
    EXPECT_EQ(Boxes[0].text, "click failed");
    form->FailClick = false;
    // The second click shows that the button still works after the error, and the count of one box
    // shows that nothing is reported again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(Log.back(), "click Button1");
    EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(FormTest, CloseRunsTheCloseEventAndAFailureOrNoneKeepsTheWindow) {
    TTestForm* form = Make();
    form->Show();
    // Three closes follow: one whose handler raises, one that answers caNone and one that answers
    // caHide. Only the last hides the form, yet all three log "closing", as the handler logs
    // before it raises.
    form->FailClose = true;
    form->Close();
    EXPECT_TRUE(form->Visible());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "close failed");
    form->FailClose = false;
    form->CloseAction = TCloseAction::caNone;
    form->Close();
    EXPECT_TRUE(form->Visible());
    form->CloseAction = TCloseAction::caHide;
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(Log, (std::vector<std::string>{"create recorder", "Activated 1", "Channels 15",
                                             "loaded Mix1", "closing", "closing", "closing"}));
}

TEST_F(FormTest, CreateFormReadsTheLayoutResourceAndShowsACreateError) {
    TTestForm::FailCreate = true;
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    // An error in the create handler does not undo the form: it stays the main form with its
    // components in place, unlike after a layout error.
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_EQ(form->FindComponent("Button1")->ClassName(), std::string("TBitBtn"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, TMessageBoxKind::Error);
    EXPECT_EQ(Boxes[0].text, Utf8ToShiftJis("作れない"));
    EXPECT_FALSE(form->Visible());

    // A layout error destroys the half-made form without its destroy event.
    Log.clear();
    TBrokenForm* broken = nullptr;
    EXPECT_THROW(Application->CreateForm(broken), ELayoutError);
    EXPECT_EQ(broken, nullptr);
    EXPECT_EQ(Application->MainForm(), form);
    // Only the first form is left, so the broken one was removed from its owner as well as kept
    // out of the caller's pointer.
    EXPECT_EQ(Application->ComponentCount(), 1);

    // No layout resource exists for this class. The message shows that the resource is looked up
    // by the class name in capitals.
    TFieldForm* missing = nullptr;
    try {
        Application->CreateForm(missing);
        ADD_FAILURE() << "no error";
    } catch (const ELayoutError& error) {
        EXPECT_EQ(error.Message(), "Layout \"TFIELDFORM\" not found among the program's resources");
    }
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(Log.empty());
}

TEST_F(FormTest, RunShowsTheMainFormAndEndsWhenItCloses) {
    Application->Run(); // no main form: returns at once
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    bool shownInLoop = false;
    // A zero timer fires only once a loop runs, so the callback sees the state inside Run and not
    // before it. Capturing locals by reference is fine as Run returns only after the form closes.
    QTimer::singleShot(0, [&] {
        shownInLoop = form->Visible();
        form->Close();
    });
    Application->Run();
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(Log.back(), "closing");
    Log.clear();
    Application->DestroyForms();
    EXPECT_EQ(Log, (std::vector<std::string>{"destroyed", "destroy Mix1"}));
    // The pointer to the main form is cleared with the form, so nothing keeps the address of a
    // destroyed one.
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormTest, AFormFocusesItsFirstControlInTabOrderAndTabMovesOn) {
    TTestForm* form = Make();
    form->Show();
    form->Widget()->activateWindow();
    // Qt reports a focus widget only for an active window, so the checks below would see null
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    QWidget* first = WidgetOf(form, "Button2"); // tab order 0
    QWidget* second = WidgetOf(form, "Button1");
    EXPECT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    // The second Tab goes from the last button back to the first; the image takes no part in the
    // tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    // Space and Enter press the focused button.
    Log.clear();
    QTest::keyClick(first, Qt::Key_Space);
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Enter);
    EXPECT_EQ(Log, (std::vector<std::string>{"click Button2", "click Button2", "click Button2"}));
}

TEST_F(FormTest, UpdateRepaintsAtOnce) {
    TTestForm* form = Make();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // Paints still pending from showing the form are used up here, before the counter is
    // installed; otherwise they could be counted as the image's own.
    QCoreApplication::processEvents();
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False passes the event on, so the filter counts paints without stopping them.
            return false;
        }
    } counter;
    auto* image = static_cast<TImage*>(form->FindComponent("Image1"));
    image->Picture().SetSize(10, 10);
    image->Widget()->installEventFilter(&counter);
    image->Canvas().Draw(0, 0, image->Picture());
    EXPECT_EQ(counter.paints, 0); // a change alone paints later
    form->Update();
    EXPECT_EQ(counter.paints, 1);
    image->Widget()->removeEventFilter(&counter);
}

TEST_F(FormTest, AnImageReportsClicksInsideItOnly) {
    TTestForm* form = Make();
    form->Show();
    QWidget* image = WidgetOf(form, "Image1");
    // The point (99, 99) is the last pixel inside an image of 100 by 100. This is the one click
    // expected of the three tries: the second uses the right button and the third is released 50
    // pixels past the right edge.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(99, 99));
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(5, 5));
    // Pressed inside, released outside: no click.
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_EQ(Log.back(), "click Image1");
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "click Image1"), 1);
}

TEST_F(FormTest, StartUpErrorEndsTheProgramWithExitCodeOneAndNoWindow) {
    bool windowSeen = false;
    // Looks at the windows at the moment the box is asked for, since a window shown and then
    // destroyed would leave no trace after RunProgram returns.
    SetMessageBoxHook([&](const TMessageBoxRequest& request) {
        Boxes.push_back(request);
        for (QWidget* widget : QApplication::topLevelWidgets())
            windowSeen = windowSeen || widget->isVisible();
    });
    TBrokenForm* form = nullptr;
    const int exitCode = RunProgram([&] {
        Application->Initialize();
        Application->SetTitle(Utf8ToShiftJis("題名"));
        Application->CreateForm(form);
        Application->Run();
    });
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, TMessageBoxKind::StartupError);
    EXPECT_EQ(Boxes[0].caption, Utf8ToShiftJis("題名"));
    EXPECT_EQ(Boxes[0].text, "Line 6: Class \"TNoSuchThing\" not found");
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(form, nullptr);
    // The half-made form is gone when RunProgram returns, with no call to DestroyForms by the
    // test.
    EXPECT_EQ(Application->ComponentCount(), 0);

    EXPECT_EQ(RunProgram([] { Application->Initialize(); }), 0);
    // An int carries no message, so the box falls back on a fixed text, while the exit code is 1
    // as for other errors.
    EXPECT_EQ(RunProgram([] { throw 42; }), 1);
    EXPECT_EQ(Boxes.back().text, "An unknown error ended the start");
}

// While a real box is up: posted messages are dispatched from its nested loop, the program's
// windows take no clicks and cannot be closed; the box carries the title and the text.
std::atomic<int> posted{0};
LRESULT CALLBACK_Record(HWND window, UINT message, WPARAM first, LPARAM second) {
    // Both parameters are compared with the message number, so a message counts only if it arrives
    // whole.
    if (message == WM_USER + 1 && first == 7 && second == 8)
        ++posted;
    return DefWindowProcA(window, message, first, second);
}

// A window of platform/messages that counts the messages posted to it.
HWND MakeReceiver() {
    // A static initialiser runs once per process. Two tests call this function, and registering
    // the same class name again would fail.
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CALLBACK_Record;
        windowClass.lpszClassName = "FormTestReceiver";
        return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExA(0, "FormTestReceiver", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr);
}

TEST_F(FormTest, AModalBoxKeepsTheLoopRunningButBlocksTheWindows) {
    TTestForm* form = Make();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    SetMessageBoxHook(nullptr);

    HWND receiver = MakeReceiver();
    ASSERT_NE(receiver, nullptr);
    posted = 0;

    QString title, text;
    int openDuringBox = 0;
    // The starting values are ones that the checks below reject, so the test fails if the callback
    // finds no box.
    bool closedDuringBox = true;
    // ShowMessage does not return until the box is closed, so the checks on the open box run from
    // a timer inside the box's own loop.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        title = box->windowTitle();
        text = BoxText(box);
        openDuringBox = OpenMessageBoxes();
        // A post from another thread wakes the box's loop, which dispatches it.
        std::thread([receiver] { PostMessageA(receiver, WM_USER + 1, 7, 8); }).join();
        // Through the window, as the window system delivers clicks (and Qt blocks them).
        QTest::mouseClick(form->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(150, 25));
        form->Close();
        closedDuringBox = !form->Visible();
        // The delay gives the box's loop time to dispatch the posted message before it ends. With
        // the box as context, the timer is dropped if the box goes first.
        QTimer::singleShot(50, box, [box] { OkButton(box)->click(); });
    });
    Log.clear();
    // The carriage return in the message becomes a line feed in the label.
    ShowMessage(Utf8ToShiftJis("一行目\r二行目"));
    EXPECT_EQ(title, QString::fromUtf8("題名"));
    EXPECT_EQ(text, QString::fromUtf8("一行目\n二行目"));
    EXPECT_EQ(openDuringBox, 1);
    EXPECT_EQ(posted.load(), 1);
    EXPECT_TRUE(Log.empty()) << Log.front(); // no click, no close handler
    EXPECT_FALSE(closedDuringBox);
    EXPECT_EQ(OpenMessageBoxes(), 0);
    // The same click once the box is gone reaches the button.
    QTest::mouseClick(form->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(150, 25));
    EXPECT_EQ(Log, std::vector<std::string>{"click Button1"});
    DestroyWindow(receiver);
}

TEST_F(FormTest, TheEventLoopDispatchesMessagesPostedFromAnyThread) {
    HWND receiver = MakeReceiver();
    ASSERT_NE(receiver, nullptr);
    posted = 0;
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    // Posted before the loop runs, and from another thread while it runs; the loop ends once
    // both have been dispatched.
    PostMessageA(receiver, WM_USER + 1, 7, 8);
    std::thread poster([receiver] { PostMessageA(receiver, WM_USER + 1, 7, 8); });
    // The thread is joined before Run is called, so both messages are already waiting when the
    // loop starts.
    poster.join();
    QTimer timer;
    // Checks every 5 ms whether both messages have arrived. Closing the main form is what ends
    // Run.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (posted.load() == 2)
            form->Close();
    });
    timer.start(5);
    QTimer::singleShot(5000, [&] { form->Close(); }); // a failing run still ends
    Application->Run();
    EXPECT_EQ(posted.load(), 2);
    DestroyWindow(receiver);
}

// A box's text reads, but is not for selecting: neither the mouse nor the keyboard marks it.
TEST_F(FormTest, RealBoxesCarryTheTitleOneOkButtonAndAnErrorIconForErrors) {
    SetMessageBoxHook(nullptr);
    struct Case {
        TMessageBoxKind kind;
        bool errorIcon;
    } cases[] = {
        {TMessageBoxKind::Message, false},
        {TMessageBoxKind::Error, true},
        {TMessageBoxKind::StartupError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        QString title, text, iconName;
        // Set to -1 so that a callback that found no box cannot pass for a box with no icons; the
        // interaction flags likewise start at a value the check refuses.
        int icons = -1;
        qsizetype buttons = 0;
        bool modal = false;
        Qt::TextInteractionFlags interaction = Qt::TextSelectableByMouse;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            title = box->windowTitle();
            iconName = box->windowIconText();
            text = BoxText(box);
            icons = 0;
            for (auto* label : box->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    ++icons;
                else
                    interaction = label->textInteractionFlags();
            }
            buttons = box->findChildren<QPushButton*>().size();
            modal = box->windowModality() == Qt::ApplicationModal;
            OkButton(box)->click();
        });
        ShowMessageBox(c.kind, Utf8ToShiftJis("見出し"), "text");
        EXPECT_EQ(title, QString::fromUtf8("見出し"));
        // The window title is the box's own caption, while the icon text is the program's title;
        // the two differ here so that a mix-up shows.
        EXPECT_EQ(iconName, FromTitle());
        EXPECT_EQ(text, QStringLiteral("text"));
        EXPECT_EQ(icons, c.errorIcon ? 1 : 0);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(interaction, Qt::NoTextInteraction);
        EXPECT_TRUE(modal);
    }
}

// A line far longer than a screen is wide is broken at its blanks, the box no wider than a
// screen; every word still shows.
TEST_F(FormTest, ARealBoxBreaksALongLineAtItsBlanks) {
    SetMessageBoxHook(nullptr);
    std::string line;
    // Makes 410 characters: ten words of 6 with their blank and fifty of 7.
    for (int i = 0; i < 60; ++i)
        line += "word" + std::to_string(i) + " ";
    int width = 0, textHeight = 0, lineHeight = 0;
    QString text;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        width = box->width();
        // Keeps the heights of the last label, which is the text, as a box of kind Message has no
        // icon label.
        for (auto* label : box->findChildren<QLabel*>()) {
            textHeight = label->height();
            lineHeight = label->fontMetrics().height();
        }
        text = BoxText(box);
        OkButton(box)->click();
    });
    ShowMessageBox(TMessageBoxKind::Message, "title", line);
    EXPECT_GT(width, 0);
    EXPECT_LT(width, 640);
    EXPECT_GE(textHeight, 3 * lineHeight);
    // The label still holds the line as given, with no line feeds put in: the breaks are made only
    // when it is drawn.
    EXPECT_EQ(text, QString::fromStdString(line));
}

// A box with a short text is still wide enough for a window manager to show its whole caption
// in a bold 12-point face beside three buttons, however short its text.
TEST_F(FormTest, ARealBoxIsAsWideAsItsCaptionNeeds) {
    SetMessageBoxHook(nullptr);
    const QString caption = QString::fromUtf8("Ｌｕｍｅｋｏ２");
    QFont face = QGuiApplication::font();
    face.setPointSize(12);
    face.setBold(true);
    // The caption's width in the bold face plus 72 pixels, 24 for each of three title bar buttons.
    const int needed = QFontMetrics(face).horizontalAdvance(caption) + 3 * 24;
    for (const char* text : {"平気さ", "痛い・・・", "x"}) {
        SCOPED_TRACE(text);
        int width = 0;
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                width = box->width();
                OkButton(box)->click();
            }
        });
        ShowMessageBox(TMessageBoxKind::Message, Utf8ToShiftJis(caption.toStdString()),
                       Utf8ToShiftJis(text));
        EXPECT_GE(width, needed);
    }
}

// A box is an alert to screen readers, and Ctrl+C copies all it says, as nothing in it can be
// selected.
TEST_F(FormTest, ARealBoxIsAnAlertAndCtrlCCopiesItsText) {
    SetMessageBoxHook(nullptr);
    // Emptied first, so any text found later was put there by the key press.
    QGuiApplication::clipboard()->clear();
    QAccessible::Role role = QAccessible::NoRole;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        role = QAccessible::queryAccessibleInterface(box)->role();
        box->activateWindow();
        // The key goes to the focus widget, which needs an active window. If the window never
        // becomes active, the button is still clicked, so the box closes and the empty clipboard
        // fails the test.
        if (QTest::qWaitForWindowActive(box))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        OkButton(box)->click();
    });
    ShowMessageBox(TMessageBoxKind::Message, Utf8ToShiftJis("見出し"),
                   "mail: someone@example.jp\rweb: http://example.com/");
    EXPECT_EQ(role, QAccessible::AlertMessage);
    // The copy holds the caption, the text and the button's label between dashed rules, with the
    // carriage return turned into a line feed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("---------------------------\n見出し\n"
                                "---------------------------\n"
                                "mail: someone@example.jp\nweb: http://example.com/\n"
                                "---------------------------\nOK\n"
                                "---------------------------\n"));
}

} // namespace
