#pragma once
// The toy's behaviour: what happens when the main window is created, when its two buttons are
// pressed, when its picture is clicked, when it is closed and destroyed. It draws only through
// a PlayView and sounds only through a SoundPort, so the window, the mixer and the tests can
// each stand behind it.
#include "app/flow/MyDat.h"
#include "app/flow/PlayView.h"
#include "app/flow/SoundPort.h"
#include <wavemix/platform/base/Types.h>

#include <functional>
#include <random>
#include <string>

class PlayFlow {
public:
    // Both must outlive the flow. Neither is used before FormCreate.
    PlayFlow(PlayView& view, SoundPort& port);

    // Event handlers, each to be run to its end before the next event. The errors of the record
    // file (EInOutError) leave FormCreate and FormClose for the window to show in its error
    // box; an error leaving FormClose means the close is abandoned and the window must stay.
    // Only the first close that fails to save is abandoned (the user may free space and close
    // again): when the next one fails too, FormClose shows the error itself, saying that the
    // record was not kept, and lets the close go ahead, so a record that can never be written
    // cannot keep the window open for good. Sound errors never leave any handler.
    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();
    void cgClick();
    void FormClose();
    void FormDestroy();
    // The window system destroyed the window under the program: the record is kept as a close
    // keeps it, with no zoom and no closing line, there being no window to show them in. A
    // failed write is shown, saying that the record was not kept.
    void WindowLost();

    // Play "1.wav" on channel 0 and "2.wav" on channel 1; every sound error is dropped.
    void PlayCue1();
    void PlayCue2();
    // Read and write "my.dat" beside the executable, or in the user's data folder where the
    // executable's folder is not the user's to write (RecordLocation.h); errors raise
    // EInOutError.
    void ReadMyDat();
    void WriteMyDat();

    // The folder "1.wav", "2.wav" and "my.dat" are looked up in, with its final '/'. Empty (the
    // default) means the executable's own folder, found again on every use.
    void SetFolder(std::string folder);
    // Replaces the generator behind random(n); `random` must return 0 to n-1. By default a
    // generator seeded from the clock by FormCreate is used.
    void SetRandom(std::function<int(int)> random);

    // State of one run.
    tmy my;
    LONG press_count = 0;
    LONG mood = 0;
    MixWave* wave1 = nullptr;
    MixWave* wave2 = nullptr;

private:
    void Flash(Picture picture);
    int Random(int range);
    std::string FileName(const char* name) const;

    PlayView& FView;
    SoundPort& FPort;
    std::string FFolder;
    std::function<int(int)> FRandom;
    std::minstd_rand FGenerator;
    int FFailedSaves = 0;
};
