#pragma once
// The mixer component's design-time editor of its `Channels` mask: a modal dialog
// "Channels – NAME" with one check box per mixer channel, 0 to 7, and OK and Cancel. Built on
// the form library alone; the running program never shows it.
#include "platform/forms/Form.h"
#include <wavemix/platform/base/Types.h>

#include <optional>
#include <string>

class TButton;
class TCheckBox;

class TChannelsDialog : public TForm {
public:
    static constexpr int kChannels = 8;

    // Reads the dialog's stored layout; the application must be initialised.
    explicit TChannelsDialog(TComponent* owner);

    // The component being edited, named in the title.
    void SetComponentName(const std::string& name);
    // Box i is ticked when bit i (value 2 to the power i) is set.
    BYTE Channels() const;
    void SetChannels(BYTE mask);

    TCheckBox* ChannelBox(int channel) const { return FBoxes[channel]; }
    TButton* OkButton = nullptr;
    TButton* CancelButton = nullptr;

private:
    TCheckBox* FBoxes[kChannels] = {};
};

// Shows the dialog for the component `name` with `mask` ticked and waits for the person:
// the ticked mask after OK, nothing after Cancel, Escape or the close box.
std::optional<BYTE> EditChannels(const std::string& name, BYTE mask);
