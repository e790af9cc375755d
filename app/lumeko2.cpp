// Program start: the application, its title, the main window from its layout, the event loop.
#include "app/Unit1.h"
#include "platform/forms/Application.h"
#include "platform/forms/StartUp.h"
#include "platform/text/ShiftJis.h"
#include "platform/waveout/PluginIdentity.h"

int main() {
    // Before any thread starts: the plugins read it from the environment at their first open.
    waveout::PlayAs({"Lumeko2", "lumeko2", "Game", "Lumeko2 sounds"});
    return RunProgram([] {
        Application->Initialize();
        Application->SetTitle(Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
        Application->SetWindowClass("Lumeko2");
        Application->SetDesktopFileName("lumeko2");
        Application->CreateForm(Form1);
        Application->Run();
    });
}
