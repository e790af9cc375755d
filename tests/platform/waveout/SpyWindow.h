#pragma once
// A hidden window that records every message dispatched to it, with the thread that handled it:
// the callback window a device reports to.
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/WaveOut.h>

#include <mutex>
#include <thread>
#include <vector>

struct ReceivedMessage {
    UINT message;
    WPARAM first;
    LPARAM second;
    std::thread::id thread;
};

class SpyWindow {
public:
    SpyWindow();
    ~SpyWindow();
    SpyWindow(const SpyWindow&) = delete;
    SpyWindow& operator=(const SpyWindow&) = delete;

    HWND Handle() const { return FWindow; }
    DWORD_PTR Callback() const { return reinterpret_cast<DWORD_PTR>(FWindow); }
    std::vector<ReceivedMessage> Received() const;
    // The headers named by the MM_WOM_DONE messages received, in order.
    std::vector<const void*> DoneHeaders() const;
    void Clear();

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM first, LPARAM second);

    HWND FWindow = nullptr;
    mutable std::mutex FLock;
    std::vector<ReceivedMessage> FReceived;
};
