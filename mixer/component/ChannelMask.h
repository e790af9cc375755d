#pragma once
// The stored `Channels` value of a layout as the component's channel mask. Shared by the
// component, which applies it, and its design-time editor, which must refuse what the
// component would refuse, in the same words.
#include "platform/forms/LayoutError.h"
#include "platform/forms/LayoutValue.h"
#include <wavemix/platform/base/Types.h>

#include <cstdint>
#include <string>

// Raises ELayoutError naming the value's line for anything but an integer from 0 to 255.
inline BYTE ChannelMaskFromLayout(const TLayoutValue& value) {
    const std::int32_t mask = value.AsInt32("Channels");
    if (mask < 0 || mask > 255)
        throw ELayoutError("Line " + std::to_string(value.line) + ": Channels must be 0 to " +
                           "255, not " + std::to_string(mask));
    return static_cast<BYTE>(mask);
}
