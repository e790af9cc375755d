#pragma once
// The toy's main window: the controls of its stored layout and the event handlers, which hand
// every event to the play flow. The window is the flow's view: its pictures are the image
// controls, presenting redraws the window at once.
#include "app/flow/PlayFlow.h"
#include "app/flow/PlayView.h"
#include "app/flow/SoundPort.h"
#include "mixer/component/TWaveMix.h"
#include "platform/forms/BitBtn.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"

#include <chrono>
#include <memory>
#include <optional>

class TForm1 : public TForm, private PlayView {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    TImage* main_cg = nullptr;
    TImage* heart1 = nullptr;
    TImage* heart2 = nullptr;
    TImage* heart3 = nullptr;
    TImage* naku1 = nullptr;
    TImage* naku2 = nullptr;
    TImage* naku3 = nullptr;
    TImage* cg = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TBitBtn* BitBtn2 = nullptr;
    TWaveMix* WaveMix1 = nullptr;
    TImage* endcg = nullptr;

    void FormCreate(TComponent* Sender);
    void FormDestroy(TComponent* Sender);
    void FormClose(TComponent* Sender, TCloseAction& Action);
    void BitBtn1Click(TComponent* Sender);
    void BitBtn2Click(TComponent* Sender);
    void cgClick(TComponent* Sender);

    // The play: its record, counters and waves.
    PlayFlow& Flow() { return FFlow; }

private:
    TImage* PictureControl(Picture picture) const;

    // PlayView on the window's controls.
    void Draw(Picture source, Picture target) override;
    void Zoom(Picture source, Picture target, const PictureRect& square) override;
    void Present() override;
    void Pause() override;
    void Message(const std::string& text) override;
    void Error(const std::string& text) override;

    std::unique_ptr<SoundPort> FSound;
    PlayFlow FFlow;
    // While the frames of a zoom are drawn: when the last of them must be on the screen.
    std::optional<std::chrono::steady_clock::time_point> FZoomShownBy;
};

extern TForm1* Form1;
