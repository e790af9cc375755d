/*
 * Draws one status text over the last on standard error: Show returns to the start of the line and
 * overwrites it, and the width it remembers tells the next Show or Clear how much to blank.
 */
#include "tools/wavemix/Progress.h"

#include <unistd.h>

#include <cstdio>

// The last draw is set a second back, so the 100 ms spacing never holds up the first Show.
ProgressLine::ProgressLine(std::chrono::milliseconds delay)
    : FEnabled(isatty(STDERR_FILENO) == 1), FStart(std::chrono::steady_clock::now()),
      FLast(FStart - std::chrono::seconds(1)), FDelay(delay) {}

ProgressLine::~ProgressLine() {
    Clear();
}

bool ProgressLine::Due() const {
    if (!FEnabled)
        return false;
    auto now = std::chrono::steady_clock::now();
    return now - FStart >= FDelay && now - FLast >= std::chrono::milliseconds(100);
}

void ProgressLine::Show(const std::string& text) {
    if (!Due())
        return;
    FLast = std::chrono::steady_clock::now();
    std::string line = "\r" + text;
    // Covers the rest of a longer text: 17 characters after 20 get three spaces.
    if (text.size() < FShownWidth)
        line.append(FShownWidth - text.size(), ' ');
    FShownWidth = text.size();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::Clear() {
    if (FShownWidth == 0)
        return;
    std::string blank = "\r" + std::string(FShownWidth, ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    FShownWidth = 0;
}

std::string FormatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}
