#pragma once

#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

// A program's last word on its standard output: what it wrote there must have arrived. A full
// disk, a closed pipe or /dev/full would otherwise lose every line while the program reported
// success, as the standard tools refuse to.

// Flushes and closes standard output. When that, or an earlier write to it, failed, writes
// "PROGRAM: write error" (and the reason where known) to standard error and answers 1; answers
// `status` otherwise. A standard output that was closed from the start is no failure of a
// program that had nothing to print.
int FinishStandardOutput(const char* program, int status);

} // namespace wavemix
