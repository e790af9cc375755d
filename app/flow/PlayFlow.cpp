#include "app/flow/PlayFlow.h"

#include "app/flow/ExecutableFolder.h"
#include "app/flow/PlayTexts.h"
#include "app/flow/RecordLocation.h"
#include <wavemix/platform/base/Exception.h>

#include <chrono>
#include <exception>
#include <utility>

namespace {

// The counters wrap as 32-bit integers do on the machine rather than overflow.
LONG Next(LONG value) {
    return static_cast<LONG>(static_cast<DWORD>(value) + 1u);
}

// The closing zoom grows a square from the centre of the 150 x 150 picture, one pixel on every
// side per frame, until it covers the picture.
constexpr int ZoomCentre = 75;

constexpr const char* NotKept = "The play record was not kept.";

std::string RecordError(const char* doing, const EInOutError& error) {
    return std::string(doing) + " the play record \"my.dat\": " + error.Message();
}

} // namespace

PlayFlow::PlayFlow(PlayView& view, SoundPort& port) : FView(view), FPort(port) {}

void PlayFlow::SetFolder(std::string folder) {
    FFolder = std::move(folder);
}

void PlayFlow::SetRandom(std::function<int(int)> random) {
    FRandom = std::move(random);
}

std::string PlayFlow::FileName(const char* name) const {
    return (FFolder.empty() ? ExecutableFolder() : FFolder) + name;
}

int PlayFlow::Random(int range) {
    if (FRandom)
        return FRandom(range);
    return std::uniform_int_distribution<int>(0, range - 1)(FGenerator);
}

void PlayFlow::FormCreate() {
    // A missing "1.wav" leaves "2.wav" unopened too: the toy is then silent on both buttons.
    try {
        wave1 = FPort.OpenWave(FileName("1.wav"));
        wave2 = FPort.OpenWave(FileName("2.wav"));
    } catch (const std::exception&) {
    }

    FGenerator.seed(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));

    // A record that cannot be read leaves the handler here: the start is not counted and no
    // greeting is shown, but the window opens and the close writes what was read.
    my.runs = 0;
    ReadMyDat();

    my.runs = Next(my.runs);
    const PlayTexts& texts = Texts();
    switch (my.runs) {
    case 2:
        FView.Message(texts.Greet2);
        break;
    case 5:
        FView.Message(texts.Greet5);
        break;
    case 10:
        FView.Message(texts.Greet10);
        break;
    case 20:
        FView.Message(texts.Greet20);
        break;
    case 30:
        FView.Message(texts.Greet30);
        break;
    default:
        break;
    }

    press_count = 0;
    mood = 0;
}

void PlayFlow::BitBtn1Click() {
    PlayCue1();
    press_count = Next(press_count);
    const LONG n = press_count;
    const PlayTexts& texts = Texts();
    if (n >= 1 && n <= 10) {
        Flash(Picture::heart1);
    } else if (n == 11) {
        FView.Message(texts.Press11);
        mood = 2;
    } else if (n >= 12 && n <= 20) {
        Flash(Picture::heart2);
    } else if (n == 21) {
        FView.Message(texts.Press21);
        mood = 4;
    } else if (n >= 22 && n <= 40) {
        Flash(Picture::heart3);
    } else if (n == 41) {
        FView.Message(texts.Press41);
        mood = 6;
        FView.Draw(Picture::naku3, Picture::main_cg);
        FView.Draw(Picture::main_cg, Picture::cg);
        FView.Present();
    }
}

void PlayFlow::BitBtn2Click() {
    PlayCue2();
    const LONG p = press_count;
    if (p >= 11 && p <= 29) {
        Flash(Picture::naku1);
    } else if (p >= 30 && p <= 255) {
        FView.Draw(Picture::naku2, Picture::main_cg);
        FView.Draw(Picture::main_cg, Picture::cg);
        FView.Present();
    }

    const PlayTexts& texts = Texts();
    switch (mood) {
    case 0:
        FView.Message(texts.Answer0);
        mood = 1;
        break;
    case 2:
        FView.Message(texts.Answer2);
        mood = 3;
        break;
    case 4:
        FView.Message(texts.Answer4);
        mood = 5;
        break;
    case 6:
        FView.Message(texts.Answer6);
        mood = 7;
        break;
    default:
        break;
    }
}

void PlayFlow::cgClick() {
    FView.Message(Texts().Credits);
}

void PlayFlow::FormClose() {
    for (int i = 0; i <= ZoomCentre; ++i) {
        FView.Zoom(Picture::endcg, Picture::cg,
                   PictureRect{ZoomCentre - i, ZoomCentre - i, ZoomCentre + i, ZoomCentre + i});
        FView.Present();
    }
    FView.Draw(Picture::endcg, Picture::cg);
    FView.Present();

    FView.Message(Random(2) == 0 ? Texts().Close0 : Texts().Close1);

    // A first failure escapes to the window, which keeps itself open: closing again replays
    // the whole sequence and tries the write again. A second one ends the run without the
    // record rather than trap the user in a window that cannot close.
    try {
        WriteMyDat();
    } catch (const EInOutError& error) {
        if (++FFailedSaves < 2)
            throw;
        FView.Error(error.Message() + "\r" + NotKept);
    }
}

void PlayFlow::WindowLost() {
    try {
        WriteMyDat();
    } catch (const EInOutError& error) {
        FView.Error(error.Message() + "\r" + NotKept);
    }
}

void PlayFlow::FormDestroy() {
    // Freed newest first; a wave that never opened fails to free and ends the block.
    try {
        FPort.FreeWave(wave2);
        wave2 = nullptr;
        FPort.FreeWave(wave1);
        wave1 = nullptr;
    } catch (const std::exception&) {
    }
}

void PlayFlow::PlayCue1() {
    try {
        FPort.Play(0, wave1, nullptr, 0, 0);
    } catch (const std::exception&) {
    }
}

void PlayFlow::PlayCue2() {
    try {
        FPort.Play(1, wave2, nullptr, 0, 0);
    } catch (const std::exception&) {
    }
}

// The file layer's error says what went wrong; the box also says with which file, and what
// the toy was doing with it.
void PlayFlow::ReadMyDat() {
    try {
        ReadPlayRecord(my, RecordFileName(FileName("")));
    } catch (const EInOutError& error) {
        throw EInOutError(RecordError("Cannot read", error), error.ErrorCode);
    }
}

void PlayFlow::WriteMyDat() {
    try {
        WritePlayRecord(my, RecordFileNameForWriting(FileName("")));
    } catch (const EInOutError& error) {
        throw EInOutError(RecordError("Cannot save", error), error.ErrorCode);
    }
}

void PlayFlow::Flash(Picture picture) {
    FView.Draw(picture, Picture::cg);
    FView.Present();
    FView.Pause();
    FView.Draw(Picture::main_cg, Picture::cg);
    FView.Present();
}
