#pragma once
// The program's start: runs `body` (initialise, title, create forms, run) and then destroys
// the forms. An exception escaping `body` is shown in the start-up error box and the program's
// exit code becomes 1; otherwise it is 0.
#include <functional>

int RunProgram(const std::function<void()>& body);
