#pragma once
// The application object: the toolkit, the title every box carries, the forms it owns, the
// event loop that runs until the main form has closed.
#include "platform/forms/Component.h"
#include "platform/forms/Form.h"

#include <string>

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Starts the window toolkit (once per process; later calls do nothing more): font
    // substitutes for the faces layouts name, the bridge that dispatches posted messages from
    // the event loop.
    void Initialize();
    bool Initialized() const;

    // Code page 932; the caption of every message and error box.
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);

    // The class of the program's windows on X (WM_CLASS), ASCII, by convention the program's
    // name in capitals ("Lumeko2"); the instance is the executable's file name. Set before the
    // first window is made. Without it the class is the executable's file name.
    void SetWindowClass(const std::string& name);

    // The menu entry the program's windows belong to, the name of its desktop file without
    // ".desktop", so that task bars group the windows under that entry.
    void SetDesktopFileName(const std::string& name);

    // Full path of the running executable, from /proc/self/exe.
    std::string ExeName() const;

    // Creates a form of class T owned by the application and stores it in `reference` before
    // reading its layout, so the form's handlers can already reach it by that name. The first
    // form created becomes the main form. Then OnCreate runs (errors go to the error box). An
    // error while reading the layout destroys the form, clears `reference` and propagates.
    template <class T> void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        try {
            InitializeForm(form);
        } catch (...) {
            reference = nullptr;
            throw;
        }
    }

    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and dispatches events until it has closed. Returns at once when there
    // is no main form.
    void Run();
    // Ends Run's loop.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Destroys every form (each one's OnDestroy first) and forgets the main form.
    void DestroyForms();

    // The standard error box for an exception that escaped an event handler.
    void ShowException(const std::exception& error);
    // Runs `handler`, showing whatever it raises in the standard error box. True when it
    // returned normally.
    template <class F> bool Guarded(F&& handler) {
        try {
            handler();
            return true;
        } catch (const std::exception& error) {
            ShowException(error);
        } catch (...) {
            ShowUnknownException();
        }
        return false;
    }

    const char* ClassName() const override { return "TApplication"; }

private:
    void InitializeForm(TForm* form);
    void ShowUnknownException();

    std::string FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FRunning = false;
};

// The one application object, alive for the whole program.
extern TApplication* const Application;
