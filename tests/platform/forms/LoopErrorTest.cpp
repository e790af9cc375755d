// An error that leaves a window procedure while Qt's loop dispatches posted messages (the
// mixer's pump failing to write to a lost device): the program goes on, the messages behind it
// are still dispatched, and the error is shown in the standard error box once, not once per
// message nor in boxes over each other.
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include <wavemix/platform/base/Exception.h>
#include <wavemix/platform/messages/Messages.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <string>
#include <vector>

namespace {

constexpr UINT kFail = WM_USER;      // the procedure raises, with the text numbered by wParam
constexpr UINT kCount = WM_USER + 1; // the procedure counts it
int Counted = 0;
std::vector<TMessageBoxRequest> Boxes;
HWND Window = nullptr;

LRESULT Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == kFail)
        throw Exception(first == 0   ? "Failed to write block to device"
                        : first == 1 ? "another failure"
                                     : "failure " + std::to_string(first));
    if (message == kCount) {
        ++Counted;
        return 0;
    }
    return DefWindowProcA(window, message, first, second);
}

// Runs Qt's loop until nothing is left to dispatch.
void RunLoop() {
    for (int i = 0; i < 20; ++i)
        QTest::qWait(10);
}

class LoopError : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Application->Initialize();
        Application->SetTitle("Title");
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = "RobustLoopError";
        RegisterClassA(&windowClass);
        Window = CreateWindowExA(0, "RobustLoopError", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    void SetUp() override {
        ASSERT_NE(Window, nullptr);
        Boxes.clear();
        Counted = 0;
        SetMessageBoxHook([](const TMessageBoxRequest& request) { Boxes.push_back(request); });
    }
    void TearDown() override { SetMessageBoxHook(nullptr); }
};

TEST_F(LoopError, ARepeatedFailureIsShownOnceAndTheLoopGoesOn) {
    for (int i = 0; i < 3; ++i) {
        PostMessageA(Window, kFail, 0, 0);
        PostMessageA(Window, kCount, 0, 0);
    }
    RunLoop();
    EXPECT_EQ(Counted, 3) << "messages behind a failing one were lost";
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].kind, TMessageBoxKind::Error);
    EXPECT_EQ(Boxes[0].caption, "Title");
    EXPECT_EQ(Boxes[0].text, "Failed to write block to device");

    // Later on, the same failure stays quiet; a different one is shown.
    PostMessageA(Window, kFail, 0, 0);
    PostMessageA(Window, kFail, 1, 0);
    PostMessageA(Window, kCount, 0, 0);
    RunLoop();
    EXPECT_EQ(Counted, 4);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].text, "another failure");
}

TEST_F(LoopError, FailuresWhileTheBoxIsUpAddNoBoxOverIt) {
    // The box's own loop dispatches what comes meanwhile, as a modal box does.
    SetMessageBoxHook([](const TMessageBoxRequest& request) {
        Boxes.push_back(request);
        PostMessageA(Window, kFail, 2, 0);
        PostMessageA(Window, kCount, 0, 0);
        RunLoop();
    });
    PostMessageA(Window, kFail, 3, 0);
    RunLoop();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Counted, 1);
}

} // namespace
