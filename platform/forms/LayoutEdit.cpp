/*
 * Sets one property in the text of a layout by changing or inserting a single line. Both public
 * functions first build the new line and prove that it parses, then parse the layout to find the
 * object, by name or by index. SetProperty takes the line numbers of that parse back to byte
 * positions with FindLine and edits a copy of the text. The numbers hold only for the text they
 * were parsed from, so parse and edit must use the same one.
 */
#include "platform/forms/LayoutEdit.h"

#include "platform/forms/Layout.h"
#include "platform/forms/LayoutError.h"
#include "platform/text/MessageText.h"

#include <algorithm>

namespace {
// Where line `number` (1-based, as the reader counts) stands in `text`: its first byte, the end
// of its content (before "\r\n" or "\n") and the end of its line end.
struct LineSpan {
    // For a text of "A = 1\r\n" begin is 0, contentEnd 5 and end 7.
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
    bool hasLineEnd = false;
};

// The number must come from a parse of this same text. Past the last line the search finds
// nothing, and adding 1 would wrap round to position 0.
LineSpan FindLine(std::string_view text, int number) {
    std::size_t begin = 0;
    for (int line = 1; line < number; ++line)
        begin = text.find('\n', begin) + 1; // the reader saw this many lines
    LineSpan span;
    span.begin = begin;
    std::size_t newline = text.find('\n', begin);
    span.end = newline == std::string_view::npos ? text.size() : newline + 1;
    span.contentEnd = newline == std::string_view::npos ? text.size() : newline;
    span.hasLineEnd = newline != std::string_view::npos;
    // The test against begin keeps an empty line from looking at the byte before it, which belongs
    // to the previous line or to nothing.
    if (span.contentEnd > begin && text[span.contentEnd - 1] == '\r')
        --span.contentEnd;
    return span;
}

std::string_view Indentation(std::string_view text, const LineSpan& span) {
    std::size_t at = span.begin;
    while (at < span.contentEnd && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return text.substr(span.begin, at - span.begin);
}

// The line end the layout uses: its first one, LF when it has none.
std::string_view LayoutLineEnd(std::string_view text) {
    std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return "\n";
    return newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}
} // namespace

namespace {
// The property line `property = value`, checked to read back as that one property.
std::string PropertyLine(std::string_view property, std::string_view value) {
    const std::string line = std::string(property) + " = " + std::string(value);
    bool readsBack = false;
    try {
        const TLayoutDocument probe = ParseLayout("[Probe : TProbe]\n" + line + "\n");
        // The counts refuse a value such as "1\nB = 2", which reads as two properties, and a name
        // starting with '#', which reads as a comment. Comparing the name refuses one with blanks
        // around it, which parsing would trim away.
        readsBack = probe.objects.size() == 1 && probe.objects.front().properties.size() == 1 &&
                    probe.objects.front().properties.front().name == property;
    } catch (const ELayoutError&) {
    }
    if (!readsBack)
        throw ELayoutError("\"" + EscapedExcerpt(line) + "\" is not a property line");
    return line;
}

// Finds in one pass the last property of all, behind which a new line goes, and the last one of
// the wanted name, which is rewritten.
std::string SetProperty(std::string_view text, const TLayoutObject& object,
                        std::string_view property, const std::string& line) {
    const TLayoutProperty* last = nullptr;
    const TLayoutProperty* same = nullptr;
    for (const TLayoutProperty& p : object.properties) {
        last = &p;
        if (p.name == property)
            same = &p;
    }

    std::string result(text);
    if (same != nullptr) {
        LineSpan span = FindLine(text, same->value.line);
        std::string_view indent = Indentation(text, span);
        // From "  A = 1\r\n" the two blanks and the line end stay; everything between them,
        // trailing blanks included, gives way to the new line.
        std::size_t from = span.begin + indent.size();
        result.replace(from, span.contentEnd - from, line);
        return result;
    }
    LineSpan anchor = FindLine(text, last != nullptr ? last->value.line : object.line);
    std::string_view lineEnd = anchor.hasLineEnd
                                   ? text.substr(anchor.contentEnd, anchor.end - anchor.contentEnd)
                                   : LayoutLineEnd(text);
    // A new line after a header starts without indentation, even if the header has some.
    std::string_view indent = last != nullptr ? Indentation(text, anchor) : std::string_view();
    // Inserted before the anchor's own line end: "A = 1\r\n" becomes "A = 1\r\nB = 2\r\n". A last
    // line without a line end thus passes that on to the new one.
    result.insert(anchor.contentEnd, std::string(lineEnd) + std::string(indent) + line);
    return result;
}
} // namespace

std::string SetLayoutProperty(std::string_view text, std::string_view object,
                              std::string_view property, std::string_view value) {
    const std::string line = PropertyLine(property, value);
    const TLayoutDocument document = ParseLayout(text);
    // Of several objects with the same name the first is edited; the overload taking an index
    // reaches the others.
    auto found = std::find_if(document.objects.begin(), document.objects.end(),
                              [&](const TLayoutObject& o) { return o.name == object; });
    if (found == document.objects.end())
        throw ELayoutError("The layout has no object \"" + EscapedExcerpt(object) + "\"");
    return SetProperty(text, *found, property, line);
}

std::string SetLayoutProperty(std::string_view text, std::size_t index, std::string_view property,
                              std::string_view value) {
    const std::string line = PropertyLine(property, value);
    const TLayoutDocument document = ParseLayout(text);
    if (index >= document.objects.size())
        throw ELayoutError("The layout has no object number " + std::to_string(index));
    return SetProperty(text, document.objects[index], property, line);
}
