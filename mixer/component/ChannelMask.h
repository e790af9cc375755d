#pragma once
// The stored `Channels` value of a layout as the component's channel mask. Shared by the
// component, which applies it, and its design-time editor, which must refuse what the
// component would refuse, in the same words.
#include "platform/forms/LayoutError.h"
#include "platform/forms/LayoutValue.h"
#include "platform/text/MessageText.h"
#include <wavemix/platform/base/Types.h>

#include <cstdint>
#include <string>

// Raises ELayoutError naming the value's line for anything but an integer from 0 to 255; every
// integer out of that range, of any size, in the same words.
inline BYTE ChannelMaskFromLayout(const TLayoutValue& value) {
    if (value.kind == TLayoutValue::Kind::Integer && (value.integer < 0 || value.integer > 255))
        throw ELayoutError("Line " + std::to_string(value.line) + ": Channels must be 0 to " +
                           "255, not " + EscapedExcerpt(value.text));
    return static_cast<BYTE>(value.AsInt32("Channels"));
}
