#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/MessageBoxWindow.h"
#include "platform/forms/Widgets.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace {
TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}
int openBoxes = 0;
// The client areas of the program's windows while boxes are up: disabled, as the owner of a
// modal box is, so that no way in (mouse, keys, accessibility actions, synthetic events)
// reaches their controls, and screen readers report those unavailable.
// Disabling takes the focus from a control; it goes back to that one when they are released.
struct HeldClient {
    QPointer<QWidget> client;
    QPointer<QWidget> focus;
};
std::vector<HeldClient> heldClients;

void HoldWindows() {
    for (int i = 0; i < Application->ComponentCount(); ++i) {
        auto* form = dynamic_cast<TForm*>(Application->Components(i));
        if (form == nullptr || !form->ClientWidget()->isEnabled())
            continue;
        QWidget* client = form->ClientWidget();
        QWidget* focus = client->window()->focusWidget();
        if (focus != nullptr && !client->isAncestorOf(focus))
            focus = nullptr;
        client->setEnabled(false);
        heldClients.push_back({client, focus});
    }
}

void ReleaseWindows() {
    for (const HeldClient& held : heldClients) {
        if (held.client == nullptr)
            continue;
        held.client->setEnabled(true);
        if (held.focus != nullptr)
            held.focus->setFocus(Qt::OtherFocusReason);
    }
    heldClients.clear();
}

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
        Open() {
            if (openBoxes++ == 0)
                HoldWindows();
        }
        ~Open() {
            if (--openBoxes == 0)
                ReleaseWindows();
        }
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
