#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/MessageBoxWindow.h"
#include "platform/forms/Widgets.h"

#include <QApplication>

namespace {
TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}
int openBoxes = 0;

// A single CR separates the lines of the program's texts; Qt breaks lines at LF.
QString BoxText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    return FromAnsi(lines);
}
} // namespace

void SetMessageBoxHook(TMessageBoxHook hook) {
    Hook() = std::move(hook);
}

int OpenMessageBoxes() {
    return openBoxes;
}

void ShowMessageBox(TMessageBoxKind kind, const std::string& caption, const std::string& text) {
    struct Open {
        Open() { ++openBoxes; }
        ~Open() { --openBoxes; }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
    } open;
    if (Hook()) {
        Hook()(TMessageBoxRequest{kind, caption, text});
        return;
    }
    if (QApplication::instance() == nullptr)
        return;
    // A box belongs to the main window while that is up, so that it appears over it.
    QWidget* owner = nullptr;
    if (TForm* main = Application->MainForm(); main != nullptr && main->Visible())
        owner = main->Widget();
    MessageBoxWindow box(owner, kind != TMessageBoxKind::Message, FromAnsi(caption), BoxText(text));
    box.Run();
}

void ShowMessage(const std::string& text) {
    ShowMessageBox(TMessageBoxKind::Message, Application->Title(), text);
}
