#pragma once
// Edits a stored layout as text, so that a designer's change touches only the line it means:
// comments, spacing, order and line ends of everything else stay byte for byte.
#include <cstddef>
#include <string>
#include <string_view>

// Answers `text` with the property `property` of the object named `object` set to `value`,
// the text of a layout value as it stands after "=". The object's last line of that property
// (the one a reader applies last) is rewritten, keeping its indentation and line end; an
// object without one gets a new line after its last property, or after its header when it has
// none, ended as that line is (or as the layout's lines are, where that is the last line and
// has no line end). Raises ELayoutError when `text` is no layout (the reader's message), has no
// object `object`, or `property = value` would not read back as a property.
std::string SetLayoutProperty(std::string_view text, std::string_view object,
                              std::string_view property, std::string_view value);
// The same for the object that stands `index`th in the layout (0: the form), for layouts where
// several objects share a name. Raises ELayoutError when there is no such object.
std::string SetLayoutProperty(std::string_view text, std::size_t index, std::string_view property,
                              std::string_view value);
