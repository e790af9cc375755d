/*
 * Binds the window's stored layout to the play flow and carries out the flow's drawing requests on
 * the image controls. Events arrive through the published handlers, pass to FFlow, and come back
 * as PlayView calls that copy pictures, refresh the window or open boxes. A closing zoom's frames
 * share one deadline, FZoomShownBy, set by its first frame and cleared by the next plain draw or
 * message.
 */
#include "app/Unit1.h"

#include "app/WaveMixPort.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include <wavemix/platform/base/Exception.h>

#include <chrono>
#include <thread>

TForm1* Form1 = nullptr;

// FSound is built while WaveMix1 is still null; the port holds a reference to the field, so it
// sees the component once the layout is read. FFlow takes *FSound, so FSound must stay declared
// before it.
TForm1::TForm1(TComponent* owner)
    : TForm(owner, "TForm1"), FSound(std::make_unique<WaveMixPort>(WaveMix1)),
      FFlow(*this, *FSound) {
    PublishField("main_cg", main_cg);
    PublishField("heart1", heart1);
    PublishField("heart2", heart2);
    PublishField("heart3", heart3);
    PublishField("naku1", naku1);
    PublishField("naku2", naku2);
    PublishField("naku3", naku3);
    PublishField("cg", cg);
    PublishField("BitBtn1", BitBtn1);
    PublishField("BitBtn2", BitBtn2);
    PublishField("WaveMix1", WaveMix1);
    PublishField("endcg", endcg);
    PublishHandler("FormCreate", &TForm1::FormCreate);
    PublishHandler("FormDestroy", &TForm1::FormDestroy);
    PublishHandler("FormClose", &TForm1::FormClose);
    PublishHandler("BitBtn1Click", &TForm1::BitBtn1Click);
    PublishHandler("BitBtn2Click", &TForm1::BitBtn2Click);
    PublishHandler("cgClick", &TForm1::cgClick);
    OnWindowLost = [this](TComponent*) { FFlow.WindowLost(); };
}

TForm1::~TForm1() {
    // Another form may have taken over the global by now; only this form's own pointer is cleared.
    if (Form1 == this)
        Form1 = nullptr;
}

namespace {
// What each picture shows, for screen readers: the shown picture is named by the one last
// drawn into it.
struct Described {
    TImage* TForm1::*image;
    const char* description;
};
constexpr Described Descriptions[] = {
    {&TForm1::cg, "The cat smiles"},
    {&TForm1::main_cg, "The cat smiles"},
    {&TForm1::heart1, "The cat looks worried, a crack in her heart"},
    {&TForm1::heart2, "The cat frets over her broken heart"},
    {&TForm1::heart3, "The cat winces, her heart in pieces"},
    {&TForm1::naku1, "The cat holds back her tears"},
    {&TForm1::naku2, "The cat cries"},
    {&TForm1::naku3, "The cat wails in a puddle of tears"},
    {&TForm1::endcg, "The cat smiles again, a plaster on her heart"},
};
} // namespace

void TForm1::FormCreate(TComponent*) {
    // Descriptions are set before the flow starts, since its FormCreate can leave with EInOutError
    // when the record cannot be read.
    for (const Described& described : Descriptions)
        (this->*described.image)->SetDescription(described.description);
    FFlow.FormCreate();
}
void TForm1::FormDestroy(TComponent*) {
    FFlow.FormDestroy();
}
// An EInOutError from the flow passes through here uncaught; that is what abandons the first close
// whose save fails.
void TForm1::FormClose(TComponent*, TCloseAction&) {
    FFlow.FormClose();
}
void TForm1::BitBtn1Click(TComponent*) {
    FFlow.BitBtn1Click();
}
void TForm1::BitBtn2Click(TComponent*) {
    FFlow.BitBtn2Click();
}
void TForm1::cgClick(TComponent*) {
    FFlow.cgClick();
}

TImage* TForm1::PictureControl(Picture picture) const {
    switch (picture) {
    case Picture::cg:
        return cg;
    case Picture::main_cg:
        return main_cg;
    case Picture::heart1:
        return heart1;
    case Picture::heart2:
        return heart2;
    case Picture::heart3:
        return heart3;
    case Picture::naku1:
        return naku1;
    case Picture::naku2:
        return naku2;
    case Picture::naku3:
        return naku3;
    case Picture::endcg:
        return endcg;
    }
    return cg;
}

namespace {
// Each of the closing zoom's 76 frames reaches the screen in a refresh of its own: 1.27 s on a
// 60 Hz screen, and within this on one of 40 Hz; a slower display sees the rest at once.
constexpr std::chrono::milliseconds ZoomTime{2000};
} // namespace

void TForm1::Draw(Picture source, Picture target) {
    FZoomShownBy.reset();
    PictureControl(target)->Canvas().Draw(0, 0, PictureControl(source)->Picture());
    // The text travels with the pixels: after naku3 is drawn into main_cg and main_cg into cg, cg
    // carries naku3's description.
    PictureControl(target)->SetDescription(PictureControl(source)->Description());
}

void TForm1::Zoom(Picture source, Picture target, const PictureRect& square) {
    // Later frames keep the first frame's deadline, so slow refreshes cannot stretch the zoom.
    if (!FZoomShownBy)
        FZoomShownBy = std::chrono::steady_clock::now() + ZoomTime;
    TImage* from = PictureControl(source);
    PictureControl(target)->SetDescription(from->Description());
    // Destination comes first, then the source canvas and its full area. Step 0 gives the empty
    // square 75,75,75,75; step 75 gives 0,0,150,150.
    PictureControl(target)->Canvas().CopyRect(
        TRect{square.Left, square.Top, square.Right, square.Bottom}, from->Canvas(),
        TRect{0, 0, from->Picture().Width(), from->Picture().Height()});
}

void TForm1::Present() {
    if (FZoomShownBy)
        UpdateFrame(*FZoomShownBy);
    else
        Update();
}

void TForm1::Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void TForm1::Message(const std::string& text) {
    FZoomShownBy.reset();
    ShowMessage(text);
}

// The exception is shown, not thrown, so the calling handler carries on afterwards.
void TForm1::Error(const std::string& text) {
    Application->ShowException(EInOutError(text, 0));
}
