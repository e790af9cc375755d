/*
 * Hands out a parsed value as the type a property wants, or raises an error naming the line and
 * the property. Each getter checks the kind before it reads the matching field, and nothing is
 * converted between kinds.
 */
#include "platform/forms/LayoutValue.h"

#include "platform/forms/LayoutError.h"

#include <limits>

namespace {
[[noreturn]] void WrongKind(const TLayoutValue& value, const std::string& property,
                            const char* wanted) {
    throw ELayoutError("Line " + std::to_string(value.line) + ": property \"" + property +
                       "\" needs " + wanted);
}
} // namespace

std::int32_t TLayoutValue::AsInt32(const std::string& property) const {
    // Integers the parser clamped to the 64-bit limits fail here too, as does 2147483648, one
    // above the largest 32-bit value.
    if (kind != Kind::Integer || integer < std::numeric_limits<std::int32_t>::min() ||
        integer > std::numeric_limits<std::int32_t>::max())
        WrongKind(*this, property, "a 32-bit integer");
    return static_cast<std::int32_t>(integer);
}

bool TLayoutValue::AsBoolean(const std::string& property) const {
    if (kind != Kind::Boolean)
        WrongKind(*this, property, "true or false");
    return boolean;
}

// The reference points into this value, so it must not outlive it.
const std::string& TLayoutValue::AsString(const std::string& property) const {
    if (kind != Kind::String)
        WrongKind(*this, property, "a quoted string");
    return text;
}

// A quoted word is refused, although its characters are kept in the same field.
const std::string& TLayoutValue::AsIdentifier(const std::string& property) const {
    if (kind != Kind::Identifier)
        WrongKind(*this, property, "a name");
    return text;
}

const std::vector<std::string>& TLayoutValue::AsSet(const std::string& property) const {
    if (kind != Kind::Set)
        WrongKind(*this, property, "a bracketed list of names");
    return items;
}
