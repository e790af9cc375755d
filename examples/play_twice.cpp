// Plays a file twice through the wavemix C++ interface and waits until the mixer tells that
// the play has ended.
//
//   c++ -std=c++17 play_twice.cpp $(pkg-config --cflags --libs wavemix) -o play_twice
//   ./play_twice sound.wav
#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>

#include <cstdio>

namespace {

bool finished = false;

// The finish notice: MM_WOM_DONE with the channel and the wave, on the session's thread.
wavemix::LRESULT OnNotice(wavemix::HWND window, wavemix::UINT message, wavemix::WPARAM first,
                          wavemix::LPARAM second) {
    if (message == wavemix::MM_WOM_DONE)
        finished = true;
    return wavemix::DefWindowProcA(window, message, first, second);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    // A window of this program's own gets the notice.
    wavemix::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = OnNotice;
    windowClass.lpszClassName = "play_twice";
    wavemix::RegisterClassA(&windowClass);
    wavemix::HWND window = wavemix::CreateWindowExA(0, "play_twice", "", 0, 0, 0, 0, 0, nullptr,
                                                    nullptr, nullptr, nullptr);
    try {
        hMixSession session = WaveMixInit(); // "WAVEMIX.INI" and the defaults
        MixWave* wave = WaveMixOpenWave(session, argv[1], nullptr, OPENWAVE_FILE);
        WaveMixActivate(session, 1); // claim the output device
        WaveMixOpenChannel(session, 0, CHANNELS_ONE);

        MixPlayParams play{};
        play.Size = sizeof play;
        play.Session = session;
        play.Channel = 0;
        play.Wave = wave;
        play.NotifyWindow = window;
        play.Loops = 1; // once more after the first time
        WaveMixPlay(&play);

        // The mixer refills the device from posted messages and tells the end from there:
        // keep the loop running until the notice has come (at most 30 s).
        bool done = wavemix::PumpMessagesUntil([] { return finished; }, 30000);

        WaveMixFreeWave(session, wave); // the waves first, then the session
        WaveMixCloseSession(session);
        if (!done) {
            std::fprintf(stderr, "the play did not end\n");
            return 1;
        }
    } catch (const EWaveMixError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    wavemix::DestroyWindow(window);
    return 0;
}
