/*
 * Lets a user edit a channel mask in a modal form with one check box per channel. EditChannels
 * fills the caption and boxes, shows the form and reads the mask back only after OK.
 */
#include "mixer/component/design/ChannelsDialog.h"

#include "platform/forms/Application.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"

TChannelsDialog::TChannelsDialog(TComponent* owner) : TForm(owner, "TChannelsDialog") {
    for (int channel = 0; channel < kChannels; ++channel)
        PublishField("Channel" + std::to_string(channel), FBoxes[channel]);
    PublishField("OkButton", OkButton);
    PublishField("CancelButton", CancelButton);
    // Comes after the publishing, so the field names are known when the layout is read.
    ReadLayout();
}

void TChannelsDialog::SetComponentName(const std::string& name) {
    // The dash is beyond code page 932, the library's own character set.
    SetCaptionUtf8("Channels \u2013 " + name);
}

BYTE TChannelsDialog::Channels() const {
    BYTE mask = 0;
    // Box i gives bit i: boxes 0 and 2 checked give 1 + 4 = 5.
    for (int channel = 0; channel < kChannels; ++channel)
        if (FBoxes[channel]->Checked())
            mask = static_cast<BYTE>(mask | (1u << channel));
    return mask;
}

void TChannelsDialog::SetChannels(BYTE mask) {
    for (int channel = 0; channel < kChannels; ++channel)
        FBoxes[channel]->SetChecked((mask & (1u << channel)) != 0);
}

std::optional<BYTE> EditChannels(const std::string& name, BYTE mask) {
    auto* dialog = new TChannelsDialog(Application);
    // Destroys the dialog on every exit, exceptions included, but only after the returned mask has
    // been read.
    struct Destroy {
        TChannelsDialog* dialog;
        ~Destroy() { TComponent::Destroy(dialog); }
    } destroy{dialog};
    dialog->SetComponentName(name);
    dialog->SetChannels(mask);
    if (dialog->ShowModal() != TModalResult::mrOk)
        return std::nullopt;
    return dialog->Channels();
}
