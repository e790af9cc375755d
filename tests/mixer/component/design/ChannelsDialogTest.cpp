// The channel editor's dialog on Qt's offscreen platform: what its boxes show, which bit each
// box stands for, and what OK, Cancel, Escape and the close box give, by keys and by clicks.
#include "mixer/component/design/ChannelsDialog.h"

#include "platform/forms/Application.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the real dialog, either built directly or through EditChannels by way of Edit(). Message
// boxes are collected instead of shown, and a single one fails the test in TearDown.
class ChannelsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        // An error box would wait for a person who is not there.
        SetMessageBoxHook([this](const TMessageBoxRequest& request) { Boxes.push_back(request); });
    }
    // The forms go while the hook is still in place, so a box raised during their destruction is
    // caught too. The hook must then be removed, because it holds a pointer to this fixture.
    void TearDown() override {
        Application->DestroyForms();
        SetMessageBoxHook(nullptr);
        EXPECT_TRUE(Boxes.empty());
    }

    // Finds the dialog among the application's components, since EditChannels does not hand it
    // out. Hidden dialogs are passed over, so null means that none is on screen.
    static TChannelsDialog* OpenDialog() {
        for (int i = 0; i < Application->ComponentCount(); ++i)
            if (auto* dialog = dynamic_cast<TChannelsDialog*>(Application->Components(i)))
                if (dialog->Visible())
                    return dialog;
        return nullptr;
    }

    // Runs the editor as the tool does, with `person` acting once the dialog has the input.
    // A person who leaves the dialog open fails the test, which then closes it.
    std::optional<BYTE> Edit(BYTE mask, const std::function<void(TChannelsDialog&)>& person) {
        bool acted = false;
        // EditChannels returns only when the dialog is closed, so the person's part has to be
        // scheduled beforehand; the timer fires once the dialog's event loop runs. The locals it
        // captures by reference live until EditChannels has returned.
        QTimer::singleShot(0, [&] {
            TChannelsDialog* dialog = OpenDialog();
            if (dialog == nullptr) {
                ADD_FAILURE() << "no dialog is shown";
                return;
            }
            acted = true;
            dialog->Widget()->activateWindow();
            // Keys are sent to the focused widget, and there is none until the window is active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog->Widget()));
            person(*dialog);
            // Lets events still queued by the person's last action take effect before the result
            // is read.
            QCoreApplication::processEvents();
            if (dialog->ModalResult() == TModalResult::mrNone) {
                ADD_FAILURE() << "the dialog is still open";
                // Without this EditChannels would never return, and one failed test would hang the
                // whole run.
                dialog->SetModalResult(TModalResult::mrCancel);
            }
        });
        std::optional<BYTE> result = EditChannels("WaveMix1", mask);
        // Catches the case where the editor returned without the person ever getting a dialog to
        // act on.
        EXPECT_TRUE(acted);
        EXPECT_EQ(OpenDialog(), nullptr) << "the dialog stays on screen";
        return result;
    }

    static QWidget* Focus() { return QApplication::focusWidget(); }
    // Needs an active window of the application, as Edit() ensures, because Focus() is null
    // otherwise.
    static void Key(Qt::Key key) { QTest::keyClick(Focus(), key); }

    std::vector<TMessageBoxRequest> Boxes;
};

TEST_F(ChannelsDialogTest, ShowsTheComponentAndOneBoxPerChannel) {
    TChannelsDialog dialog(Application);
    dialog.SetComponentName("WaveMix1");
    EXPECT_EQ(dialog.Widget()->windowTitle().toStdString(), "Channels \u2013 WaveMix1");
    for (int channel = 0; channel < TChannelsDialog::kChannels; ++channel) {
        auto* box = qobject_cast<QCheckBox*>(dialog.ChannelBox(channel)->Widget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), "Channel " + std::to_string(channel));
    }
    EXPECT_EQ(static_cast<QPushButton*>(dialog.OkButton->Widget())->text(), "OK");
    EXPECT_EQ(static_cast<QPushButton*>(dialog.CancelButton->Widget())->text(), "Cancel");
}

TEST_F(ChannelsDialogTest, TheBoxesShowTheValueBitByBit) {
    TChannelsDialog dialog(Application);
    // 0x5A ticks channels 1, 3, 4 and 6, and 0xA5 exactly the others, so a box tied to a wrong bit
    // shows up; 0x81 tries the two ends.
    for (int value : {0, 15, 255, 0x81, 0x5A, 0xA5}) {
        SCOPED_TRACE(value);
        dialog.SetChannels(static_cast<BYTE>(value));
        for (int channel = 0; channel < TChannelsDialog::kChannels; ++channel)
            EXPECT_EQ(dialog.ChannelBox(channel)->Checked(), ((value >> channel) & 1) != 0)
                << "channel " << channel;
        // Reads the value back from the boxes, so setting and reading must use the same order of
        // bits.
        EXPECT_EQ(dialog.Channels(), value);
    }
}

TEST_F(ChannelsDialogTest, EachBoxClickedChangesItsOwnBitOnly) {
    TChannelsDialog dialog(Application);
    dialog.Show();
    // The dialog is shown without its modal loop here, and the clicks need a window that is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Widget()));
    for (int channel = 0; channel < TChannelsDialog::kChannels; ++channel) {
        SCOPED_TRACE(channel);
        QWidget* box = dialog.ChannelBox(channel)->Widget();
        dialog.SetChannels(0);
        // Clicks near the left edge, on the tick mark: the centre of a wide check box can lie
        // beyond its text, where a click does nothing.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(dialog.Channels(), 1 << channel);
        // The second half clears a bit among set ones. For channel 3 the two results are 8 and
        // 247, so a click that touched a neighbour's bit would show in one of them.
        dialog.SetChannels(255);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(dialog.Channels(), 255 & ~(1 << channel));
    }
}

TEST_F(ChannelsDialogTest, FocusStartsOnChannel0AndTabGoesThroughChannelsThenOkThenCancel) {
    std::vector<QWidget*> visited;
    std::vector<QWidget*> expected;
    Edit(0, [&](TChannelsDialog& dialog) {
        for (int channel = 0; channel < TChannelsDialog::kChannels; ++channel)
            expected.push_back(dialog.ChannelBox(channel)->Widget());
        expected.push_back(dialog.OkButton->Widget());
        expected.push_back(dialog.CancelButton->Widget());
        // The first entry is taken before any Tab, which checks where the focus starts; one Tab
        // for each remaining widget follows.
        visited.push_back(Focus());
        for (std::size_t i = 1; i < expected.size(); ++i) {
            Key(Qt::Key_Tab);
            visited.push_back(Focus());
        }
        Key(Qt::Key_Escape);
    });
    // The dialog has been closed by now, so the pointers are compared only as addresses and must
    // not be followed.
    EXPECT_EQ(visited, expected);
}

TEST_F(ChannelsDialogTest, SpaceTicksTheFocusedBoxAndReturnIsOk) {
    // From the toy's 15: the fifth box in tab order is channel 4.
    EXPECT_EQ(Edit(15,
                   [](TChannelsDialog&) {
                       // Four Tabs lead from channel 0 to channel 4, whose bit adds 16 to 15 and
                       // gives 31.
                       for (int i = 0; i < 4; ++i)
                           Key(Qt::Key_Tab);
                       Key(Qt::Key_Space);
                       Key(Qt::Key_Return);
                   }),
              std::optional<BYTE>(31));
    EXPECT_EQ(Edit(15,
                   [](TChannelsDialog&) {
                       Key(Qt::Key_Space); // channel 0 off
                       Key(Qt::Key_Enter);
                   }),
              std::optional<BYTE>(14));
    // With nothing changed, OK gives back the mask as it came, including the highest bit.
    EXPECT_EQ(Edit(0x80, [](TChannelsDialog&) { Key(Qt::Key_Return); }), std::optional<BYTE>(0x80));
}

// Return presses the focused button, and OK from anywhere else; the button it would press, and
// that one alone, is drawn as the default one.
TEST_F(ChannelsDialogTest, ReturnPressesTheFocusedButtonAndOkElsewhere) {
    struct Case {
        const char* focus;
        Qt::Key key;
        std::optional<BYTE> expected;
    } cases[] = {
        {"Channel 3", Qt::Key_Return, std::optional<BYTE>(0x09)},
        {"OK", Qt::Key_Return, std::optional<BYTE>(0x09)},
        {"Cancel", Qt::Key_Return, std::nullopt},
        {"Cancel", Qt::Key_Enter, std::nullopt},
        {"OK", Qt::Key_Enter, std::optional<BYTE>(0x09)},
    };
    // Each case starts from 0x01 and ticks channel 3, so an accepted dialog gives 0x01 + 0x08 =
    // 0x09 and a cancelled one gives no value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + (c.key == Qt::Key_Return ? ", Return" : ", Enter"));
        std::string drawnDefault;
        EXPECT_EQ(Edit(0x01,
                       [&](TChannelsDialog& dialog) {
                           for (int i = 0; i < 3; ++i)
                               Key(Qt::Key_Tab);
                           Key(Qt::Key_Space); // channel 3 on
                           QWidget* focus = dialog.ChannelBox(3)->Widget();
                           if (std::string(c.focus) == "OK")
                               focus = dialog.OkButton->Widget();
                           else if (std::string(c.focus) == "Cancel")
                               focus = dialog.CancelButton->Widget();
                           // The focus moves only after the box is ticked, so every case has the
                           // same change pending when the key comes.
                           focus->setFocus(Qt::TabFocusReason);
                           // Has to be read before the key, which closes the dialog. The names are
                           // joined, so two buttons drawn as default at once would give "OK Cancel
                           // " and fail.
                           for (TButton* button : {dialog.OkButton, dialog.CancelButton})
                               if (static_cast<QPushButton*>(button->Widget())->isDefault())
                                   drawnDefault += button->Caption() + " ";
                           Key(c.key);
                       }),
                  c.expected);
        EXPECT_EQ(drawnDefault, std::string(std::string(c.focus) == "Cancel" ? "Cancel " : "OK "));
    }
}

// Giving up must answer no value at all, not the old mask: 15 would look the same as an OK without
// changes.
TEST_F(ChannelsDialogTest, EscapeTheCloseBoxAndCancelGiveNothing) {
    const std::pair<const char*, std::function<void(TChannelsDialog&)>> cancels[] = {
        {"Escape", [](TChannelsDialog&) { Key(Qt::Key_Escape); }},
        {"the close box", [](TChannelsDialog& dialog) { dialog.Widget()->close(); }},
        {"Space on Cancel",
         [](TChannelsDialog& dialog) {
             dialog.CancelButton->Widget()->setFocus();
             Key(Qt::Key_Space);
         }},
        {"a click on Cancel",
         [](TChannelsDialog& dialog) {
             QTest::mouseClick(dialog.CancelButton->Widget(), Qt::LeftButton);
         }},
    };
    for (const auto& [how, cancel] : cancels) {
        SCOPED_TRACE(how);
        EXPECT_EQ(Edit(15,
                       [&](TChannelsDialog& dialog) {
                           // Unticks channel 0, so a way out that wrongly accepted the dialog
                           // would answer 14.
                           Key(Qt::Key_Space); // a change that must not count
                           cancel(dialog);
                       }),
                  std::nullopt);
    }
}

TEST_F(ChannelsDialogTest, MouseClicksOnBoxesAndOkGiveTheTickedValue) {
    EXPECT_EQ(Edit(0,
                   [](TChannelsDialog& dialog) {
                       // Channels 1 and 6 give 2 + 64 = 66, which is 0x42.
                       for (int channel : {1, 6}) {
                           QWidget* box = dialog.ChannelBox(channel)->Widget();
                           QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                       }
                       QTest::mouseClick(dialog.OkButton->Widget(), Qt::LeftButton);
                   }),
              std::optional<BYTE>(0x42));
}

} // namespace
