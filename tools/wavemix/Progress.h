#pragma once
// A progress line on standard error, redrawn in place. It shows only when standard error is a
// terminal, only once the work has run for a moment, and at most ten times a second, so short
// runs and scripts see nothing of it.
#include <chrono>
#include <string>

class ProgressLine {
public:
    explicit ProgressLine(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~ProgressLine(); // clears the line if one is shown
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Asks whether Show would draw now; callers can skip making the text.
    bool Due() const;
    void Show(const std::string& text);
    void Clear();

private:
    bool FEnabled;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLast;
    std::chrono::milliseconds FDelay;
    std::size_t FShownWidth = 0;
};

// "12.3" for 12.34 seconds.
std::string FormatSeconds(double seconds);
