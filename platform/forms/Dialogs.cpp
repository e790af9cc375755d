#include "platform/forms/Dialogs.h"

#include "platform/forms/Application.h"
#include "platform/forms/Widgets.h"

#include "platform/forms/TitleBar.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QVBoxLayout>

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
// Where the program draws the frames: the box inside a frame of its own with a close box only,
// at least as wide as its caption, and a child of the main window while that is up, so that
// the compositor puts it over the main window.
void ShowFramedBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QWidget* owner = nullptr;
    if (TForm* main = Application->MainForm(); main != nullptr && main->Visible())
        owner = main->Widget();
    QDialog frame(owner, Qt::Dialog | Qt::FramelessWindowHint);
    frame.setWindowTitle(caption);
    frame.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* bar = new TitleBar(&frame);
    bar->SetCaption(caption);
    layout->addWidget(bar);
    auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok, &frame);
    box->setWindowFlags(Qt::Widget); // a dialog always makes itself a window first
    box->setTextFormat(Qt::PlainText);
    layout->addWidget(box);
    QObject::connect(box, &QMessageBox::finished, &frame, &QDialog::accept);
    frame.exec();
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
    const QMessageBox::Icon icon =
        kind == TMessageBoxKind::Message ? QMessageBox::NoIcon : QMessageBox::Critical;
    if (ProgramDrawsFrames()) {
        ShowFramedBox(icon, FromAnsi(caption), BoxText(text));
        return;
    }
    QMessageBox box(icon, FromAnsi(caption), BoxText(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowMessage(const std::string& text) {
    ShowMessageBox(TMessageBoxKind::Message, Application->Title(), text);
}
