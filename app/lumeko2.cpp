// Program start: the application, its title, the main window from its layout, the event loop.
#include "app/Unit1.h"
#include "platform/forms/Application.h"
#include "platform/forms/StartUp.h"
#include "platform/text/ShiftJis.h"

int main() {
    return RunProgram([] {
        Application->Initialize();
        Application->SetTitle(Utf8ToShiftJis("Ｌｕｍｅｋｏ２"));
        Application->SetWindowClass("Lumeko2");
        Application->SetDesktopFileName("lumeko2");
        Application->CreateForm(Form1);
        Application->Run();
    });
}
