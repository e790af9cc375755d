#pragma once
// A hidden window that collects the mixer's finish notices: MM_WOM_DONE with the channel as
// first parameter and the wave as second, posted when a play has ended.
#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>

#include <vector>

class NoticeWindow {
public:
    struct Notice {
        LONG channel;
        const MixWave* wave;
    };

    NoticeWindow();
    ~NoticeWindow();
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    HWND Handle() const { return FWindow; }
    // Notices received since the last call, in the order they came.
    std::vector<Notice> Take();
    // Every notice received since the window was made.
    std::size_t Count() const { return FCount; }

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM first, LPARAM second);

    HWND FWindow;
    std::vector<Notice> FPending;
    std::size_t FCount = 0;
};
