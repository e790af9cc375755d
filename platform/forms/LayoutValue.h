#pragma once
// One property value of a stored layout, as the layout reader hands it to a component. Strings
// are already in the library's code page (932); identifiers are the bare words of the layout
// (enumeration names, handler names, resource names); a set is a bracketed list of them.
#include <cstdint>
#include <string>
#include <vector>

struct TLayoutValue {
    enum class Kind { Integer, Boolean, String, Identifier, Set };

    Kind kind = Kind::Integer;
    std::int64_t integer = 0; // one beyond 64 bits is held as the nearest 64-bit value
    bool boolean = false;
    std::string text; // String: code page 932 bytes; Identifier: the word; Integer: as written
    std::vector<std::string> items; // Set: its words, in stored order
    int line = 0;                   // where it stands in the layout, for error messages

    // Each returns the value in the wanted kind or raises ELayoutError naming `property`.
    std::int32_t AsInt32(const std::string& property) const;
    bool AsBoolean(const std::string& property) const;
    const std::string& AsString(const std::string& property) const;
    const std::string& AsIdentifier(const std::string& property) const;
    const std::vector<std::string>& AsSet(const std::string& property) const;
};
