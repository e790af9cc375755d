// Check boxes, push buttons and modal forms of the form library on Qt's offscreen platform.
#include "platform/forms/Application.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace {

class TAskForm : public TForm {
public:
    // The published names must match those in the layout text. They have to be registered before
    // ReadLayoutText runs, which then connects the handlers and fills in Box, Yes and Plain.
    explicit TAskForm(TComponent* owner) : TForm(owner, "TAskForm") {
        PublishHandler("Clicked", &TAskForm::Clicked);
        PublishHandler("Closing", &TAskForm::Closing);
        PublishField("Box", Box);
        PublishField("Yes", Yes);
        PublishField("Plain", Plain);
    }
    void Clicked(TComponent* sender) {
        // Records the box's state as the handler finds it, so the log also shows whether a toggle
        // came before or after the handler ran.
        Log.push_back("click " + sender->Name() + (Box->Checked() ? " ticked" : " clear"));
    }
    void Closing(TComponent*, TCloseAction&) { Log.push_back("closing"); }

    TCheckBox* Box = nullptr;
    TButton* Yes = nullptr;
    TButton* Plain = nullptr;
    std::vector<std::string> Log;
};

// The tests depend on these details: Box starts ticked, Yes carries the modal result Ok, and Plain
// carries none, so pressing it must not end a modal form.
const char* const Ask = "[Ask : TAskForm]\n"
                        "ClientWidth = 200\nClientHeight = 100\n"
                        "OnClose = Closing\n"
                        "[Box : TCheckBox]\n"
                        "Left = 0\nTop = 0\nWidth = 100\nHeight = 20\n"
                        "Caption = \"Box\"\nChecked = true\nTabOrder = 0\nOnClick = Clicked\n"
                        "[Yes : TButton]\n"
                        "Left = 100\nTop = 0\nWidth = 80\nHeight = 25\n"
                        "Caption = \"Yes\"\nModalResult = Ok\nTabOrder = 1\nOnClick = Clicked\n"
                        "[Plain : TButton]\n"
                        "Left = 100\nTop = 40\nWidth = 80\nHeight = 25\n"
                        "Caption = \"Plain\"\nTabOrder = 2\nOnClick = Clicked\n";

class DialogControlsTest : public testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        // Requests for message boxes are collected in Boxes through this hook, which captures the
        // fixture.
        SetMessageBoxHook([this](const TMessageBoxRequest& request) { Boxes.push_back(request); });
        Form = new TAskForm(Application);
        Form->ReadLayoutText(Ask);
    }
    void TearDown() override {
        // The forms go while the hook is still set. The hook must then be removed, because it
        // refers to a fixture about to be destroyed. The form belongs to Application, so the test
        // does not delete it.
        Application->DestroyForms();
        SetMessageBoxHook(nullptr);
    }

    TAskForm* Form = nullptr;
    std::vector<TMessageBoxRequest> Boxes;
};

TEST_F(DialogControlsTest, ACheckBoxTogglesByThePersonOnlyAndThenRunsItsHandler) {
    EXPECT_TRUE(Form->Box->Checked());
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    // The click clears the box and logs once. SetChecked then ticks it again without a log entry,
    // and the space bar clears it and logs the second time. Had the handler run for SetChecked,
    // there would be a third entry, "click Box ticked".
    QTest::mouseClick(Form->Box->Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    Form->Box->SetChecked(true);
    Form->Box->Widget()->setFocus();
    QTest::keyClick(Form->Box->Widget(), Qt::Key_Space);
    EXPECT_EQ(Form->Log, (std::vector<std::string>{"click Box clear", "click Box clear"}));
    EXPECT_FALSE(Form->Box->Checked());
}

TEST_F(DialogControlsTest, ShowModalEndsWithTheResultOfTheButtonPressed) {
    // ShowModal returns only when the form ends, so the presses are queued beforehand and run
    // inside its event loop.
    QTimer::singleShot(0, [this] {
        QTest::mouseClick(Form->Plain->Widget(), Qt::LeftButton); // no result: stays
        // Lets any closing that the first press might have set off take effect before the form is
        // checked to be still visible.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Form->Visible());
        QTest::mouseClick(Form->Yes->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(Form->ShowModal(), TModalResult::mrOk);
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Form->Log, (std::vector<std::string>{"click Plain ticked", "click Yes ticked"}));
}

TEST_F(DialogControlsTest, TheCloseBoxCancelsAModalFormWithoutItsCloseHandler) {
    QTimer::singleShot(0, [this] { Form->Widget()->close(); });
    EXPECT_EQ(Form->ShowModal(), TModalResult::mrCancel);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Form->Log.empty());
    // Shown again, modeless, the form's own close handling is back.
    Form->Show();
    // The same form, closed outside ShowModal, does run OnClose, so the log now has its one entry.
    Form->Close();
    EXPECT_EQ(Form->Log, (std::vector<std::string>{"closing"}));
}

// A modal form whose window the window system destroys ends as its close box would end it,
// without its close handler: no window is left to run it on.
TEST_F(DialogControlsTest, AModalFormWhoseWindowIsLostIsCancelled) {
    QTimer::singleShot(0, [this] { Form->WindowLost(); });
    EXPECT_EQ(Form->ShowModal(), TModalResult::mrCancel);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Form->Log.empty());
}

TEST_F(DialogControlsTest, AnUnknownModalResultIsALayoutError) {
    TAskForm other(Application);
    try {
        other.ReadLayoutText("[Ask : TAskForm]\n[Yes : TButton]\nModalResult = Maybe\n");
        ADD_FAILURE() << "no error";
    } catch (const ELayoutError& error) {
        EXPECT_EQ(error.Message(), "Line 3: unknown modal result \"Maybe\"");
    }
}

// The control with the focus looks different from the same control without it, from the
// first moment (no Tab pressed yet) and however it came (here by the mouse), at 1x and at 2x;
// a Default button that has the focus looks different from one that only wears the default
// frame.
TEST_F(DialogControlsTest, TheFocusShowsOnEveryControlApartFromTheDefaultFrame) {
    // Yes wears the default frame in both of its pictures, so only the focus can account for a
    // difference between them.
    Form->Yes->SetDefault(true);
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    Form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Widget()));
    auto picture = [](QWidget* control, qreal scale) {
        // The image has scale times as many pixels each way, and the pixel ratio makes the control
        // draw at that density: the 100 by 20 check box fills 200 by 40 pixels at 2x. The
        // transparent fill gives pixels the control leaves unpainted the same value in both
        // pictures.
        QImage image(control->size() * scale, QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        control->render(&image);
        return image;
    };
    for (qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        for (TControl* control : std::vector<TControl*>{Form->Box, Form->Yes, Form->Plain}) {
            SCOPED_TRACE(control->Name());
            // Focus first goes to a different control, Plain for the box and the box for either
            // button, so that the first picture is taken without it.
            TControl* other =
                control == Form->Box ? static_cast<TControl*>(Form->Plain) : Form->Box;
            // The click may toggle the box or press Plain, but it comes before both pictures.
            // Between them only the focus of the control under test is changed.
            QTest::mouseClick(other->Widget(), Qt::LeftButton, {}, QPoint(2, 2));
            other->Widget()->setFocus(Qt::MouseFocusReason);
            QCoreApplication::processEvents();
            ASSERT_FALSE(control->Widget()->hasFocus());
            const QImage without = picture(control->Widget(), scale);
            control->Widget()->setFocus(Qt::MouseFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(control->Widget()->hasFocus());
            EXPECT_NE(picture(control->Widget(), scale), without);
        }
    }
    Form->Log.clear();
}

} // namespace
