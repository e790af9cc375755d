#include "platform/forms/StartUp.h"

#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"

#include <cstdio>
#include <exception>

namespace {
void ReportStartupError(const char* text) {
    // Also on standard error, for a start that has no screen to show the box on.
    std::fprintf(stderr, "%s\n", text);
    ShowMessageBox(TMessageBoxKind::StartupError, Application->Title(), text);
}
} // namespace

int RunProgram(const std::function<void()>& body) {
    int exitCode = 0;
    try {
        body();
    } catch (const std::exception& error) {
        ReportStartupError(error.what());
        exitCode = 1;
    } catch (...) {
        ReportStartupError("An unknown error ended the start");
        exitCode = 1;
    }
    Application->DestroyForms();
    return exitCode;
}
