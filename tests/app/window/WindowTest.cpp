// The toy's real main window on Qt's offscreen platform: built from the embedded layout, played
// through real widget events, with its message boxes answered by the form library's hook.
#include "app/Unit1.h"
#include "app/flow/PlayTexts.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StartUp.h"
#include "platform/text/ShiftJis.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace {

namespace fs = std::filesystem;
using Ops = std::vector<std::string>;

// Each name serves three times: as the bitmap's file name under resources, as the component's name
// in the layout and as the word in the watcher's log.
const char* const PictureNames[] = {"main_cg", "heart1", "heart2", "heart3",
                                    "naku1",   "naku2",  "naku3",  "endcg"};

// The committed pictures, read straight from their files, to name what a picture shows.
const std::map<std::string, std::shared_ptr<TBitmap>>& References() {
    // Loaded at the first use and kept for the whole run, so the many comparisons, one or more for
    // each paint, do not read the files again.
    static const auto references = [] {
        std::map<std::string, std::shared_ptr<TBitmap>> result;
        for (const char* name : PictureNames) {
            const std::string bytes = ReadFileString(fs::path(LUMEKO_SOURCE_DIR) / "resources" /
                                                     (std::string(name) + ".bmp"));
            auto bitmap = std::make_shared<TBitmap>();
            bitmap->LoadFromBmp(bytes.data(), bytes.size());
            result[name] = bitmap;
        }
        return result;
    }();
    return references;
}

// Compares the stored palette indexes, not the colours, so it tells pictures apart properly just
// where their colour tables agree. The sizes come first, since the rows of b are read over the
// width of a.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Width(), b.ScanLine(y)))
            return false;
    return true;
}

// A picture that is none of the references gives "?", as the half-grown frames of the closing zoom
// do.
std::string NameOf(const TBitmap& shown) {
    for (const auto& [name, bitmap] : References())
        if (SamePixels(shown, *bitmap))
            return name;
    return "?";
}

// Writes down what the user sees: every paint of the shown picture (named by the original
// picture it shows) and every box, in the order they happen.
class Watcher : public QObject {
public:
    // The form's layout must have been read already, because cg is used at once. The hook is one
    // for the process: a watcher takes it over from the test, and a test that sets its own
    // afterwards takes the boxes away from the log.
    explicit Watcher(TForm1& form) : FForm(form) {
        form.cg->Widget()->installEventFilter(this);
        SetMessageBoxHook([this](const TMessageBoxRequest& request) {
            Log.push_back((request.kind == TMessageBoxKind::Message ? "message " : "error ") +
                          request.text);
            Captions.push_back(request.caption);
        });
    }
    // The hook holds a pointer to this object and must go with it. The form must still be alive
    // here, as its cg is looked up.
    ~Watcher() override {
        SetMessageBoxHook(nullptr);
        if (FForm.cg != nullptr)
            FForm.cg->Widget()->removeEventFilter(this);
    }

    // Hands the log out and leaves it empty, so the next call returns what happened in between and
    // nothing older.
    Ops Take() { return std::exchange(Log, {}); }

    // A filter runs before the widget handles the event, so the picture is noted as it is about to
    // be painted. Returning false lets the paint go on.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            Log.push_back("present " + NameOf(FForm.cg->Picture()));
            if (OnPaint)
                OnPaint(FForm.cg->Picture());
        }
        return false;
    }

    Ops Log;
    // One entry for each box; Take leaves these in place, so they gather over a whole test.
    std::vector<std::string> Captions;
    // Runs inside the paint event, after the log entry. The bitmap changes later, so a test that
    // needs its pixels must copy them.
    std::function<void(const TBitmap&)> OnPaint;

private:
    TForm1& FForm;
};

// The boxes carry Shift_JIS bytes while the literals here are UTF-8, so the text is converted
// before it is compared.
std::string Msg(const char* utf8) {
    return "message " + Utf8ToShiftJis(utf8);
}

// A reaction that passes: the picture is presented once and then the rest picture comes back,
// which makes two paints.
Ops Flash(const std::string& picture, const std::string& rest) {
    return {"present " + picture, "present " + rest};
}

Ops Join(Ops first, const Ops& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A record with an empty memo and three zero numbers after the runs: Record(7) is
// "\r\n7\r\n0\r\n0\r\n0\r\n".
std::string Record(LONG runs) {
    return "\r\n" + std::to_string(runs) + "\r\n0\r\n0\r\n0\r\n";
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Application->SetTitle(Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
        // A random number in the name keeps test processes that run side by side out of each
        // other's record.
        std::random_device seed;
        folder = fs::temp_directory_path() / ("lumeko-window-" + std::to_string(seed()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The watcher goes first, because its destructor reaches into the form that DestroyForms
        // takes down. The hook is cleared once more for tests that set their own and had no
        // watcher, or the next test would inherit it.
        watcher.reset();
        Application->DestroyForms();
        SetMessageBoxHook(nullptr);
        fs::remove_all(folder);
    }

    // The window as the program start builds it, its record file in the test's folder.
    TForm1& Create(const std::string& record = "") {
        // An empty string writes no file at all, so the form then starts without a record. The
        // stream is a temporary and is closed at the end of the statement, before the form can
        // read the file.
        if (!record.empty())
            std::ofstream(folder / "my.dat", std::ios::binary) << record;
        // The order matters. The folder is set before anything could look for the record there;
        // the layout is read before the watcher needs cg; and the watcher is in place before
        // DoCreate, so that a box shown there is logged.
        auto* form = new TForm1(Application);
        form->Flow().SetFolder(folder.string() + "/");
        form->ReadLayout();
        watcher = std::make_unique<Watcher>(*form);
        form->DoCreate();
        return *form;
    }

    // Shown and exposed, its first paints done, the log empty.
    TForm1& Shown(const std::string& record = Record(0)) {
        TForm1& form = Create(record);
        form.Show();
        // EXPECT and not ASSERT, since a fatal assertion can stand only in a function that returns
        // nothing. The pending events are then run, so that late opening paints do not turn up in
        // the test's first Take.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        QCoreApplication::processEvents();
        watcher->Take();
        return form;
    }

    // A left click at a point of the client area, delivered through the window as the window
    // system delivers it.
    static void ClickAt(TForm1& form, int x, int y) {
        // Sent to the window's handle and not to a widget, so Qt itself looks for the control
        // under the point, and a point in a gap reaches no button or picture.
        QTest::mouseClick(form.Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(x, y));
    }

    fs::path folder;
    std::unique_ptr<Watcher> watcher;
};

TEST_F(WindowTest, TheLayoutGivesTheWindowItsTabledSettings) {
    TForm1& form = Create(Record(0));
    QWidget* window = form.Widget();
    EXPECT_EQ(form.Name(), "Form1");
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Ｌｕｍｅｋｏ ver1.0          byﾎﾟﾙﾃｨｶ"));
    EXPECT_EQ(form.Caption(), Utf8ToShiftJis("Ｌｕｍｅｋｏ ver1.0          byﾎﾟﾙﾃｨｶ"));
    EXPECT_EQ(window->geometry(), QRect(197, 113, 303, 362));
    EXPECT_EQ(window->minimumSize(), QSize(303, 362)); // not resizable
    EXPECT_EQ(window->maximumSize(), QSize(303, 362));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window); // a normal window: in the task bar
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // QFontInfo tells the font that was really found, not the one asked for, so this holds just
    // where IPAPGothic is available to Qt.
    const QFontInfo font(window->font());
    EXPECT_EQ(font.family(), "IPAPGothic"); // the substitute of "ＭＳ Ｐゴシック"
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // value(0) gives an invalid size for an icon without sizes, so the check fails cleanly instead
    // of reading past the list.
    EXPECT_EQ(QApplication::windowIcon().availableSizes().value(0), QSize(32, 32));
}

TEST_F(WindowTest, TheLayoutGivesEveryControlItsTabledPlaceAndSettings) {
    TForm1& form = Create(Record(0));
    // The order of the rows is used below: 0 is cg, 1 to 8 are the picture stores, 9 and 10 the
    // buttons. It is also the order in which the components must have been created.
    struct Row {
        const char* name;
        TControl* control;
        QRect geometry;
    } rows[] = {
        {"cg", form.cg, {0, 4, 300, 300}},
        {"main_cg", form.main_cg, {348, 4, 150, 150}},
        {"heart1", form.heart1, {348, 40, 150, 150}},
        {"heart2", form.heart2, {348, 76, 150, 150}},
        {"heart3", form.heart3, {348, 116, 150, 150}},
        {"naku1", form.naku1, {500, 4, 150, 150}},
        {"naku2", form.naku2, {500, 32, 150, 150}},
        {"naku3", form.naku3, {500, 68, 150, 150}},
        {"endcg", form.endcg, {500, 116, 150, 150}},
        {"BitBtn1", form.BitBtn1, {0, 308, 149, 53}},
        {"BitBtn2", form.BitBtn2, {152, 308, 149, 53}},
    };
    // Created in the tabled order, each into its field; the mixer component comes last.
    ASSERT_EQ(form.ComponentCount(), 12);
    EXPECT_EQ(form.Components(11)->Name(), "WaveMix1");
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(form.Components(i), rows[i].control);
        EXPECT_EQ(rows[i].control->Name(), rows[i].name);
        EXPECT_EQ(rows[i].control->Widget()->geometry(), rows[i].geometry);
    }
    // A hidden widget has an empty visible region in any case, so the window must be on screen
    // before an empty one says something. The client area is 303 wide and the stores begin at x
    // 348.
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    // Only cg is seen: the picture stores lie outside the client area.
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(rows[i].control->Widget()->visibleRegion().isEmpty()) << rows[i].name;
    // The region is in cg's own coordinates, hence y 0 although cg lies at y 4 in the window.
    EXPECT_EQ(form.cg->Widget()->visibleRegion(), QRegion(0, 0, 300, 300));

    EXPECT_TRUE(form.cg->Stretch());
    for (int i = 1; i < 9; ++i) {
        auto* image = static_cast<TImage*>(rows[i].control);
        EXPECT_FALSE(image->Stretch()) << rows[i].name;
        EXPECT_TRUE(image->AutoSize()) << rows[i].name;
        // Each store holds its own picture; cg starts as main_cg.
        EXPECT_EQ(NameOf(image->Picture()), rows[i].name);
        // With equal tables an index means the same colour in cg and in each store, so their
        // pixels can be compared by index.
        EXPECT_EQ(image->Picture().ColorTable(), form.cg->Picture().ColorTable());
    }
    EXPECT_EQ(NameOf(form.cg->Picture()), "main_cg");

    const std::pair<TBitBtn*, const char*> buttons[] = {{form.BitBtn1, "ダルイ"},
                                                        {form.BitBtn2, "泣く"}};
    for (auto [button, caption] : buttons) {
        SCOPED_TRACE(caption);
        // Checked on both sides: the control keeps the caption in Shift_JIS, the Qt widget shows
        // it as Unicode.
        EXPECT_EQ(button->Caption(), Utf8ToShiftJis(caption));
        auto* widget = static_cast<QAbstractButton*>(button->Widget());
        EXPECT_EQ(widget->text(), QString::fromUtf8(caption));
        EXPECT_TRUE(widget->icon().isNull()); // no glyph
        const QFontInfo font(widget->font());
        EXPECT_EQ(font.family(), "IPAPGothic");
        EXPECT_EQ(font.pixelSize(), 19);
        EXPECT_TRUE(font.bold());
        EXPECT_TRUE(font.italic());
    }
    EXPECT_EQ(form.BitBtn1->TabOrder(), 0);
    EXPECT_EQ(form.BitBtn2->TabOrder(), 1);
}

TEST_F(WindowTest, TheShownPictureIsDoubledWithoutSmoothing) {
    TForm1& form = Shown();
    const QImage shot = form.cg->Widget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(300, 300));
    const TBitmap& picture = form.cg->Picture();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // Halving with integer division maps two screen pixels to one of the picture: 0 and 1
            // to 0, 298 and 299 to 149. Smoothing would blend neighbours at the edges and give
            // colours that differ from the table's.
            const TRGBQuad& c = picture.ColorTable()[picture.Pixel(x / 2, y / 2)];
            ASSERT_EQ(shot.pixel(x, y), qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue)) << x << "," << y;
        }
}

TEST_F(WindowTest, FocusMovesInTabOrderAndTheKeysPressTheFocusedButton) {
    TForm1& form = Shown();
    // Qt reports a focus widget only while one of its windows is active, so without the wait
    // focusWidget() could be null.
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn1->Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn2->Widget());
    // "泣く" by Enter: the first answer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(watcher->Take(), Ops{Msg("平気さ")});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn1->Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(watcher->Take(), Flash("heart1", "main_cg"));
    // The press of the other button before it did not count: press_count follows BitBtn1 alone.
    EXPECT_EQ(form.Flow().press_count, 1);
}

TEST_F(WindowTest, AClickOnThePictureShowsTheCreditsAndAroundItNothing) {
    TForm1& form = Shown();
    const std::string credits = "message " + Texts().Credits;
    // The picture covers x 0 to 299 and y 4 to 303, so the points try its corners and the pixels
    // just outside: y 3 above, y 304 below. The buttons begin at y 308, so y 307 is still in the
    // gap, and x 301 lies right of the picture but inside the window.
    struct Case {
        int x, y;
        bool credits;
    } cases[] = {
        {0, 4, true},      {299, 4, true},    {150, 150, true},  {0, 303, true},
        {299, 303, true},  {150, 0, false},   {150, 3, false},   {1, 0, false},
        {150, 304, false}, {150, 307, false}, {301, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ClickAt(form, c.x, c.y);
        EXPECT_EQ(watcher->Take(), c.credits ? Ops{credits} : Ops{});
    }
    EXPECT_EQ(form.Flow().press_count, 0);
    // The boxes are titled with the application's title, which differs from the window's own
    // caption.
    for (const std::string& caption : watcher->Captions)
        EXPECT_EQ(caption, Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
}

TEST_F(WindowTest, AMissingRecordShowsTheErrorBoxBeforeTheWindowAndTheCloseSavesNoStart) {
    // Starts as true so that the later check for false also proves that the hook ran.
    bool visibleAtBox = true;
    SetMessageBoxHook([&](const TMessageBoxRequest& request) {
        EXPECT_EQ(request.kind, TMessageBoxKind::Error);
        EXPECT_EQ(request.caption, Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
        EXPECT_EQ(request.text,
                  "Cannot read the play record \"my.dat\": " + std::string(std::strerror(ENOENT)));
        visibleAtBox = Form1 != nullptr && Form1->Visible();
    });
    // Built by hand and not through Create, whose watcher would replace the hook above before
    // DoCreate shows the box.
    auto* form = new TForm1(Application);
    Form1 = form;
    form->Flow().SetFolder(folder.string() + "/");
    form->ReadLayout();
    form->DoCreate();
    EXPECT_FALSE(visibleAtBox);
    EXPECT_FALSE(form->Visible());
    form->Show();
    // From here the watcher's hook replaces the one above, so the closing line goes into the log.
    watcher = std::make_unique<Watcher>(*form);
    form->Flow().SetRandom([](int) { return 1; });
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(watcher->Log.back(), Msg("よかった・・・ね"));
    // The start found no record to count on from, so the close writes 0 runs and not 1.
    EXPECT_EQ(ReadFileString(folder / "my.dat"), Record(0));
}

// While a box is up, the window takes nothing from any way in: a click, a key, the action a
// screen reader runs, a click in code. It looks the same, and afterwards the focus is where it
// was.
TEST_F(WindowTest, WhileABoxIsUpNoWayInReachesTheWindow) {
    TForm1& form = Shown();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    auto* cry = static_cast<QAbstractButton*>(form.BitBtn2->Widget());
    // Both buttons are held as Qt widgets, because click() in code goes past the mouse and the
    // keyboard and is one of the ways in to be tried.
    auto* laugh = static_cast<QAbstractButton*>(form.BitBtn1->Widget());
    // Drawn without a focused control, as a window behind its box is.
    QApplication::focusWidget()->clearFocus();
    // Taken without focus, so that a missing focus frame while the box is up does not count as a
    // difference.
    const QImage before = form.Widget()->grab().toImage();
    cry->setFocus(Qt::TabFocusReason);
    Ops boxes;
    QImage during;
    std::vector<bool> enabled;
    SetMessageBoxHook([&](const TMessageBoxRequest& request) {
        boxes.push_back(request.text);
        // Should one of the attempts below open a second box, this same hook would run again
        // inside itself. The second box is noted and nothing more is tried, so the test ends and
        // the comparison of boxes reports it.
        if (boxes.size() > 1)
            return;
        enabled = {cry->isEnabled(), laugh->isEnabled(), form.cg->Widget()->isEnabled()};
        // Lets a repaint caused by the holding of the window happen before the picture is taken;
        // otherwise the grab could miss it.
        QCoreApplication::processEvents();
        during = form.Widget()->grab().toImage();
        QTest::mouseClick(cry, Qt::LeftButton);
        QTest::keyClick(cry, Qt::Key_Space);
        cry->click();
        laugh->click();
        for (QWidget* button : {form.BitBtn1->Widget(), form.BitBtn2->Widget()}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            // A fatal assertion inside the hook leaves the hook alone, not the test; the checks
            // after the click still run.
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->actionInterface(), nullptr);
            EXPECT_TRUE(accessible->state().disabled);
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        ClickAt(form, 150, 150);
        QCoreApplication::processEvents();
    });
    // The hook answers the box inside this call, so when click() returns all the attempts have
    // been made and the window should be free again.
    cry->click();
    EXPECT_EQ(boxes, Ops{Utf8ToShiftJis("平気さ")}) << "a second box stacked over the first";
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(form.Flow().press_count, 0);
    // The one press that opened the box has moved the mood to 1; a second press that got through
    // would have shown here or among the boxes.
    EXPECT_EQ(form.Flow().mood, 1);
    // The buttons' faces may shade a little differently; their text is not greyed out.
    ASSERT_EQ(during.size(), before.size());
    // The largest difference in one colour channel over the whole window. A text pixel that went
    // from 0 to 128 would give 128, far over the limit of 48, while a light change of shade stays
    // below it.
    int largest = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = during.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(largest, 48) << "the held window is drawn greyed";
    EXPECT_TRUE(cry->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), cry);
    // A press that shows a picture and no box, to prove that the window takes input again.
    laugh->click();
    EXPECT_EQ(form.Flow().press_count, 1) << "the window stays held after its box";
}

// As a screen reader sees the window: the shown picture is a picture, named by what it shows
// and renamed with every change, whose action shows the credits; it is not in the tab order;
// the picture stores laid out beyond the client area are not there at all.
TEST_F(WindowTest, AScreenReaderSeesThePictureAndNotItsStores) {
    TForm1& form = Shown();
    QAccessibleInterface* client = QAccessible::queryAccessibleInterface(form.ClientWidget());
    ASSERT_NE(client, nullptr);
    std::vector<QAccessible::Role> roles;
    // Just three of the eleven controls may appear: the picture and the two buttons, in that
    // order.
    for (int i = 0; i < client->childCount(); ++i)
        roles.push_back(client->child(i)->role());
    EXPECT_EQ(roles, (std::vector<QAccessible::Role>{QAccessible::Graphic, QAccessible::Button,
                                                     QAccessible::Button}));
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form.cg->Widget());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(client->indexOfChild(picture), 0);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->text(QAccessible::Name), QStringLiteral("The cat smiles"));
    EXPECT_FALSE(picture->state().focusable);
    ASSERT_NE(picture->actionInterface(), nullptr);
    EXPECT_EQ(picture->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    picture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher->Take(), Ops{"message " + Texts().Credits});

    // Each picture shown renames it while it shows.
    std::vector<QString> names;
    // The name is asked for inside the paint event, so it must have changed before the picture is
    // painted; a name set afterwards would lag one picture behind.
    watcher->OnPaint = [&](const TBitmap&) { names.push_back(picture->text(QAccessible::Name)); };
    static_cast<QAbstractButton*>(form.BitBtn1->Widget())->click();
    EXPECT_EQ(names,
              (std::vector<QString>{QStringLiteral("The cat looks worried, a crack in her heart"),
                                    QStringLiteral("The cat smiles")}));
}

TEST_F(WindowTest, TheClosingZoomPresentsSeventySixGrowingFrames) {
    TForm1& form = Shown(Record(6));
    // The closing sequence depends on this number: 0 leads to the zoom and its line, while the
    // tests that return 1 expect another line.
    form.Flow().SetRandom([](int) { return 0; });
    std::vector<std::vector<BYTE>> frames;
    // Each frame is copied row by row, 150 by 150 bytes, since the next step of the zoom changes
    // the same bitmap.
    watcher->OnPaint = [&](const TBitmap& shown) {
        std::vector<BYTE> pixels;
        for (int y = 0; y < 150; ++y)
            pixels.insert(pixels.end(), shown.ScanLine(y), shown.ScanLine(y) + 150);
        frames.push_back(pixels);
    };
    const TBitmap& before = *References().at("main_cg");
    const TBitmap& end = *References().at("endcg");
    form.Close();
    EXPECT_FALSE(form.Visible());
    // Presenting redraws what changed: the empty first square changes nothing, so the screen
    // shows squares 1 to 75, then the ending picture drawn whole, then the closing line.
    ASSERT_EQ(frames.size(), 76u);
    // Frame i - 1 shows square i. Squares 1 to 74 mix two pictures and match no reference. Square
    // 75 covers 0 to 149 both ways and takes each pixel from its own place, so it already equals
    // the ending picture that is drawn whole after it.
    Ops expected(76, "present ?");
    expected[74] = expected[75] = "present endcg";
    expected.push_back(Msg("おちつきました"));
    EXPECT_EQ(watcher->Take(), expected);
    for (int i = 1; i <= 75; ++i) {
        SCOPED_TRACE("square " + std::to_string(i));
        const BYTE* frame = frames[static_cast<size_t>(i - 1)].data();
        // Inside the square of side 2i around the centre the whole ending picture scaled to
        // fit (each pixel takes the pixel under its centre), outside it what was shown before.
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                // For i = 1 the square holds columns 74 and 75. Their sources are 1 * 150 / 4 = 37
                // and 3 * 150 / 4 = 112, the columns under the middle of each half of the ending
                // picture. For i = 75 the formula gives x itself.
                const bool inside = x >= 75 - i && x < 75 + i && y >= 75 - i && y < 75 + i;
                const BYTE wanted = inside ? end.Pixel((2 * (x - 75 + i) + 1) * 150 / (4 * i),
                                                       (2 * (y - 75 + i) + 1) * 150 / (4 * i))
                                           : before.Pixel(x, y);
                ASSERT_EQ(frame[y * 150 + x], wanted) << x << "," << y;
            }
    }
    // The start counted the 6 runs it read up to 7, and the close saved that.
    EXPECT_EQ(ReadFileString(folder / "my.dat"), Record(7));
}

TEST_F(WindowTest, AScriptedPlayThroughTheWindowShowsWhatThePlayFlowDoes) {
    TForm1& form = Shown(Record(1));
    EXPECT_EQ(form.Flow().my.runs, 2);
    // One step of the script: what to click, what must be logged by it and the mood it must leave.
    struct Press {
        int button; // 1, 2, or 3 for the picture
        Ops shown;
        LONG mood;
    };
    std::vector<Press> walk;
    // Adds the same step several times; the presses of BitBtn1 in the whole walk come to 42.
    auto b1 = [&](int times, const Ops& shown, LONG mood) {
        for (int i = 0; i < times; ++i)
            walk.push_back({1, shown, mood});
    };
    auto b2 = [&](const Ops& shown, LONG mood) { walk.push_back({2, shown, mood}); };
    const Ops naku2Rest{"present naku2"};
    const Ops naku3Rest{"present naku3"};

    // The mood rises in turns: the first cry gives 1, press 11 gives 2, the next cry 3, press 21
    // gives 4, a cry 5, press 41 gives 6 and the last turn 7. Presses in between flash a heart and
    // leave the mood alone. The order of the steps is therefore part of the test, and a step added
    // in the middle shifts the ones after it.
    b2({Msg("平気さ")}, 1);
    b1(10, Flash("heart1", "main_cg"), 1);
    b1(1, {Msg("どんなに気を病むか知らないんだ")}, 2);
    b2(Join(Flash("naku1", "main_cg"), {Msg("考えたくないの")}), 3);
    b1(9, Flash("heart2", "main_cg"), 3);
    b1(1, {Msg("痛い・・・")}, 4);
    walk.push_back({3, {"message " + Texts().Credits}, 4});
    b2(Join(Flash("naku1", "main_cg"), {Msg("・・・・うるさい")}), 5);
    b1(9, Flash("heart3", "main_cg"), 5); // 22 to 30
    b2(naku2Rest, 5);                     // p 30: naku2 becomes the rest picture
    b1(10, Flash("heart3", "naku2"), 5);  // 31 to 40
    b1(1, Join({Msg("こんなのもういい")}, naku3Rest), 6);
    // Press 42 shows nothing, yet press_count still goes up.
    b1(1, {}, 6);
    b2(Join(naku2Rest, {Msg("張り詰めた糸が切れた")}), 7);
    b2(naku2Rest, 7);

    // Indexed by the button's number, with an unused entry for 0. BitBtn1 begins at 0, 308 and
    // measures 149 by 53, so its middle is 74, 334; BitBtn2 lies 152 further right.
    const QPoint centre[] = {{}, {74, 334}, {226, 334}, {150, 150}};
    LONG presses = 0;
    for (std::size_t step = 0; step < walk.size(); ++step) {
        const Press& press = walk[step];
        // The expected count is kept here apart from the flow's own, and rises for button 1 alone.
        presses += press.button == 1 ? 1 : 0;
        ClickAt(form, centre[press.button].x(), centre[press.button].y());
        SCOPED_TRACE("step " + std::to_string(step) + ", button " + std::to_string(press.button) +
                     ", press_count " + std::to_string(presses));
        EXPECT_EQ(watcher->Take(), press.shown);
        EXPECT_EQ(form.Flow().press_count, presses);
        EXPECT_EQ(form.Flow().mood, press.mood);
    }
    EXPECT_EQ(NameOf(form.cg->Picture()), "naku2");
    // The store main_cg itself has been overwritten, which is why later flashes return to naku2.
    EXPECT_EQ(NameOf(form.main_cg->Picture()), "naku2");
    form.Flow().SetRandom([](int) { return 1; });
    form.Close();
    EXPECT_EQ(watcher->Log.back(), Msg("よかった・・・ね"));
    EXPECT_EQ(ReadFileString(folder / "my.dat"), Record(2));
}

TEST_F(WindowTest, AFailedWriteAtTheCloseKeepsTheWindowOpenWithTheEndingPicture) {
    TForm1& form = Shown(Record(3));
    form.Flow().SetRandom([](int) { return 0; });
    form.Flow().SetFolder((folder / "gone").string() + "/"); // a folder that does not exist
    form.Close();
    EXPECT_TRUE(form.Visible());
    // Fatal, because the next line reads the entry before the last.
    ASSERT_GE(watcher->Log.size(), 2u);
    EXPECT_EQ(watcher->Log[watcher->Log.size() - 2], Msg("おちつきました"));
    EXPECT_TRUE(watcher->Log.back().starts_with("error "));
    EXPECT_EQ(NameOf(form.cg->Picture()), "endcg");
    // The window still plays, and a second close replays the sequence and saves.
    form.Flow().SetFolder(folder.string() + "/");
    // Drops the first close from the log, so the count below covers the second one alone.
    watcher->Take();
    form.Close();
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(watcher->Log.size(), 77u); // 76 presents and the closing line
    // The start made 4 out of 3; closing twice does not count twice.
    EXPECT_EQ(ReadFileString(folder / "my.dat"), Record(4));
}

TEST_F(WindowTest, ASecondFailedWriteAtTheCloseClosesTheWindowSayingTheRecordWasNotKept) {
    TForm1& form = Shown(Record(3));
    form.Flow().SetRandom([](int) { return 0; });
    fs::remove(folder / "my.dat");
    // A folder of the record's name makes the write fail at both closes. The record was read
    // earlier, in Shown, so the start itself is not disturbed.
    fs::create_directory(folder / "my.dat"); // never a file to write
    form.Close();
    EXPECT_TRUE(form.Visible()) << "the first failure is abandoned, as ever";
    watcher->Take();
    form.Close();
    EXPECT_FALSE(form.Visible()) << "the window cannot be closed";
    ASSERT_FALSE(watcher->Log.empty());
    // One box holds both parts: the reason of the failure, then a carriage return and the sentence
    // about the record.
    EXPECT_EQ(watcher->Log.back(), "error Cannot save the play record \"my.dat\": Is a "
                                   "directory\rThe play record was not kept.");
    EXPECT_TRUE(fs::is_directory(folder / "my.dat"));
}

// The program start with a stored layout that is wrong in one way: the start-up error box,
// exit code 1, no window ever shown.
TEST_F(WindowTest, ALayoutErrorEndsTheStartWithExitCodeOneAndNoWindow) {
    const std::string layout =
        ReadFileString(fs::path(LUMEKO_SOURCE_DIR) / "resources/Unit1.layout");
    ASSERT_FALSE(layout.empty());
    // Changes the first place where the text occurs. A text that is not found fails the test, so a
    // case cannot pass for a layout left unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = layout;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Each case breaks one link of the layout: a class, a property, an event handler, a picture,
    // and a component that the form class has a field for.
    struct Case {
        std::string layout;
        std::string expected;
    } cases[] = {
        {replaced("[BitBtn2 : TBitBtn]", "[BitBtn2 : TSpeedButton]"),
         "Class \"TSpeedButton\" not found"},
        {replaced("Stretch = true", "Proportional = true"),
         "class TImage has no property \"Proportional\""},
        {replaced("OnClick = cgClick", "OnClick = cgDoubleClick"),
         "class TForm1 has no event handler \"cgDoubleClick\""},
        {replaced("Picture = HEART2", "Picture = HEART4"), "Picture \"HEART4\" not found"},
        {replaced("[endcg : TImage]", "[endcg2 : TImage]"),
         "The layout has no component \"endcg\" for class TForm1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<TMessageBoxRequest> boxes;
        bool windowSeen = false;
        SetMessageBoxHook([&](const TMessageBoxRequest& request) {
            // The windows are looked at while the box is up, when a form shown too early would
            // still be visible.
            boxes.push_back(request);
            for (QWidget* widget : QApplication::topLevelWidgets())
                windowSeen = windowSeen || widget->isVisible();
        });
        // Follows the steps of a program start, with the altered text in place of the stored
        // layout. The error has to end the body before Run.
        const int exitCode = RunProgram([&] {
            Application->Initialize();
            Application->SetTitle(Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
            Form1 = new TForm1(Application);
            Form1->Flow().SetFolder(folder.string() + "/");
            Form1->ReadLayoutText(c.layout);
            Form1->DoCreate();
            Application->Run();
        });
        EXPECT_EQ(exitCode, 1);
        // Fatal, because the first box is read below.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMessageBoxKind::StartupError);
        EXPECT_EQ(boxes[0].caption, Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
        // Searched for as a part of the text, so the words around it are left open.
        EXPECT_NE(boxes[0].text.find(c.expected), std::string::npos) << boxes[0].text;
        EXPECT_FALSE(windowSeen);
        // Nothing here deletes the form, so the failed start itself must have taken it down; the
        // next case then begins without one.
        EXPECT_EQ(Application->ComponentCount(), 0);
    }
    // The folder began empty, so after the five failed starts no record may have been written.
    EXPECT_FALSE(fs::exists(folder / "my.dat"));
}

} // namespace
