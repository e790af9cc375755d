/*
 * Finds a key's value in INI text and turns it into an integer. FindProfileValue makes one pass
 * over the lines, remembering whether the current section is the wanted one, and returns a view
 * into the caller's text, which must outlive it. ProfileIntFromText hands that view straight to
 * ParseProfileInt.
 */
#include "platform/profile/ProfileText.h"

namespace wavemix {

namespace {

// Counting '\r' as blank lets Trim remove the CR of a CR LF line end.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    section = Trim(section);
    key = Trim(key);
    bool inSection = false;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = Trim(text.substr(0, eol));
        // Advanced before the line is examined, so the continue statements below still make
        // progress.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // "[ Audio ] x" has its ']' at index 8, so 7 characters from index 1 are taken and
            // trimmed to "Audio". Without a ']' the rest of the line is the name.
            std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = SameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The line splits at its first '=', so a=b=c gives the value b=c.
        if (SameName(Trim(line.substr(0, eq)), key))
            return Trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

UINT ParseProfileInt(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    bool negative = i < value.size() && value[i] == '-';
    if (negative)
        ++i;
    UINT result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        result = result * 10u + static_cast<UINT>(value[i] - '0');
    // -5 gives 4294967291, which reads as -5 once cast to int.
    return negative ? 0u - result : result;
}

UINT ProfileIntFromText(std::string_view text, std::string_view section, std::string_view key,
                        int defaultValue) {
    std::optional<std::string_view> value = FindProfileValue(text, section, key);
    // A key with an empty value is present, so it gives 0 and not the default.
    if (!value)
        return static_cast<UINT>(defaultValue);
    return ParseProfileInt(*value);
}

} // namespace wavemix
