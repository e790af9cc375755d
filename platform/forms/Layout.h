#pragma once
// The stored layout of a form, parsed from its text: the form itself and the components it
// owns, each with its properties in stored order.
//
// The text is UTF-8, one item a line; '#' starts a comment line:
//
//   [Form1 : TForm1]            an object: its name and class; the first one is the form
//   Caption = "Hello"           a property: string (\" and \\ escape), also as said below
//   ClientWidth = 303           integer
//   Stretch = true              true or false
//   OnClick = cgClick           a name (enumeration value, handler, picture resource)
//   BorderIcons = [SystemMenu]  a set of names
//
// Strings are converted to code page 932, the library's character set, while parsing.
#include "platform/forms/LayoutValue.h"

#include <string>
#include <string_view>
#include <vector>

struct TLayoutProperty {
    std::string name;
    TLayoutValue value;
};

struct TLayoutObject {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<TLayoutProperty> properties;
};

struct TLayoutDocument {
    std::vector<TLayoutObject> objects; // objects[0] is the form
};

// Raises ELayoutError, naming the line, for any fault of syntax or encoding.
TLayoutDocument ParseLayout(std::string_view text);
