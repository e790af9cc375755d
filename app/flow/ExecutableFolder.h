#pragma once
#include <string>

// The folder of the running executable, from /proc/self/exe, with its final '/'. Raises
// EInOutError when the link cannot be read. Looked up on every call, as the files beside the
// executable are named afresh each time they are opened.
std::string ExecutableFolder();
