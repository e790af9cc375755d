#pragma once
// What a play request can name as the receiver of its finish notice: a control with a window
// of platform/messages, made the first time its handle is asked for. The mixer posts
// MM_WOM_DONE (channel, wave) to that window when the play has ended.
#include <wavemix/platform/base/Types.h>

class TNotifyControl {
public:
    virtual ~TNotifyControl() = default;
    // The control's window, created now when it has none yet. Never nil.
    virtual HWND Handle() = 0;
};
