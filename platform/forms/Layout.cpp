/*
 * Parses the text of a layout into objects with their properties, one line at a time. ParseLayout
 * cuts the text into lines, skips blank and comment lines, and either opens a new object or adds a
 * property to the object opened last. ParseValue picks the kind of a value from its first
 * character and leaves strings to ParseString. The first fault ends the parse with an exception,
 * so no partly filled document is ever returned.
 */
#include "platform/forms/Layout.h"

#include "platform/forms/LayoutError.h"
#include "platform/text/MessageText.h"
#include "platform/text/ShiftJis.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {
// Declared noreturn, so a caller may end on it without returning a value, as the catch block of
// ParseString does.
[[noreturn]] void Fail(int line, const std::string& what) {
    throw ELayoutError("Line " + std::to_string(line) + " of the layout: " + what);
}

// A carriage return is taken off the end only, which removes the rest of a CR LF line end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool IsNameStart(char c) {
    // The cast is needed because std::isalpha is undefined for negative values, which bytes of
    // 0x80 and above give where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool IsName(std::string_view s) {
    if (s.empty() || !IsNameStart(s.front()))
        return false;
    for (char c : s)
        if (!IsNameChar(c))
            return false;
    return true;
}

// Escapes are resolved on the UTF-8 text and the result is converted afterwards. The other order
// would go wrong, as the second byte of a code page 932 character can equal a backslash.
std::string ParseString(std::string_view s, int line) {
    // s starts and ends with a quote
    std::string utf8;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            // The last index is the closing quote, so a backslash just before it has nothing to
            // escape. In the four characters "a\" the backslash is at 2, and 2 + 2 reaches the
            // size.
            if (i + 2 >= s.size())
                Fail(line, "a backslash ends the string");
            char next = s[++i];
            if (next != '"' && next != '\\')
                Fail(line, std::string("unknown escape \\") + next);
            utf8 += next;
        } else if (c == '"') {
            Fail(line, "a quote inside a string must be written \\\"");
        } else {
            utf8 += c;
        }
    }
    try {
        return Utf8ToShiftJis(utf8);
    } catch (const std::exception& e) {
        Fail(line, std::string("the string cannot be held in code page 932: ") + e.what());
    }
}

// Expects a trimmed value. The order of the tests matters: true and false would also pass as
// names, so they are tested before identifiers.
TLayoutValue ParseValue(std::string_view s, int line) {
    TLayoutValue value;
    value.line = line;
    if (s.empty())
        Fail(line, "a value is missing");
    if (s.front() == '"') {
        // The size test catches a lone quote, which is its own first and last character.
        if (s.size() < 2 || s.back() != '"')
            Fail(line, "a string has no closing quote");
        value.kind = TLayoutValue::Kind::String;
        value.text = ParseString(s, line);
        return value;
    }
    if (s.front() == '[') {
        if (s.back() != ']')
            Fail(line, "a set has no closing bracket");
        value.kind = TLayoutValue::Kind::Set;
        std::string_view inner = Trim(s.substr(1, s.size() - 2));
        // [] skips the loop and gives an empty set. [a, b] takes a, then b, and stops when no
        // comma is left. [a,] fails on the empty rest and [,a] on the empty first name.
        while (!inner.empty()) {
            std::size_t comma = inner.find(',');
            std::string_view item = Trim(inner.substr(0, comma));
            if (!IsName(item))
                Fail(line, "a set holds names only");
            value.items.emplace_back(item);
            if (comma == std::string_view::npos)
                break;
            inner = Trim(inner.substr(comma + 1));
            if (inner.empty())
                Fail(line, "a set ends with a comma");
        }
        return value;
    }
    if (s.front() == '-' || std::isdigit(static_cast<unsigned char>(s.front()))) {
        value.kind = TLayoutValue::Kind::Integer;
        value.text = std::string(s);
        // std::from_chars stops at the first character that is no digit, so 12x leaves end short
        // of the text and fails, as a lone minus does. When the number is out of range it leaves
        // value.integer unchanged but still moves end past all the digits.
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value.integer);
        if (end != s.data() + s.size() ||
            (error != std::errc() && error != std::errc::result_out_of_range))
            Fail(line, "not an integer: " + EscapedExcerpt(s));
        // Too large for any property: the property's own check names it, as for any value out
        // of its range.
        if (error == std::errc::result_out_of_range)
            value.integer = s.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                             : std::numeric_limits<std::int64_t>::max();
        return value;
    }
    if (s == "true" || s == "false") {
        value.kind = TLayoutValue::Kind::Boolean;
        value.boolean = s == "true";
        return value;
    }
    if (!IsName(s))
        Fail(line, "not a value: " + EscapedExcerpt(s));
    value.kind = TLayoutValue::Kind::Identifier;
    value.text = std::string(s);
    return value;
}
} // namespace

TLayoutDocument ParseLayout(std::string_view text) {
    TLayoutDocument document;
    int line = 0;
    // A line end at the very end of the text leaves nothing behind it, so it adds no empty last
    // line to the count.
    while (!text.empty()) {
        ++line;
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A CR alone ends no line here; a layout whose lines end so would read as one line.
        if (std::string_view content = raw.substr(0, raw.size() - (raw.ends_with('\r') ? 1 : 0));
            content.find('\r') != std::string_view::npos)
            Fail(line, "a line ends in a lone carriage return (the lines must end in LF or CR LF)");
        std::string_view item = Trim(raw);
        if (item.empty() || item.front() == '#')
            continue;
        if (item.front() == '[') {
            if (item.back() != ']')
                Fail(line, "an object header has no closing bracket");
            std::string_view inner = item.substr(1, item.size() - 2);
            // Split at the first colon; a second one would land in the class name, which IsName
            // refuses.
            std::size_t colon = inner.find(':');
            if (colon == std::string_view::npos)
                Fail(line, "an object header needs \"[Name : Class]\"");
            std::string_view name = Trim(inner.substr(0, colon));
            std::string_view className = Trim(inner.substr(colon + 1));
            if (!IsName(name) || !IsName(className))
                Fail(line, "an object header needs \"[Name : Class]\"");
            TLayoutObject object;
            object.name = std::string(name);
            object.className = std::string(className);
            object.line = line;
            // Names are not compared with earlier ones, so several objects may share one and keep
            // their stored order.
            document.objects.push_back(std::move(object));
            continue;
        }
        // Only the first equals sign splits the line, so a string value may contain more of them.
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            Fail(line, "a property needs \"Name = value\"");
        std::string_view name = Trim(item.substr(0, equals));
        if (!IsName(name))
            Fail(line, "not a property name: " + EscapedExcerpt(name));
        if (document.objects.empty())
            Fail(line, "a property stands before the first object");
        // A property given twice is kept twice, in order. Each value carries its own line number,
        // which LayoutEdit.cpp uses to find the line again.
        document.objects.back().properties.push_back(
            TLayoutProperty{std::string(name), ParseValue(Trim(item.substr(equals + 1)), line)});
    }
    if (document.objects.empty())
        throw ELayoutError("The layout holds no form");
    return document;
}
