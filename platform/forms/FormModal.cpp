// A form shown modally, and its caption beyond code page 932.
#include "platform/forms/Form.h"

#include "platform/forms/TitleBar.h"
#include "platform/text/ShiftJis.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QObject>
#include <QWidget>

namespace {
// The close box of a modal form cancels it; the form's own close handling (its OnClose, the
// end of the program for a main form) belongs to modeless use.
class ModalCloseFilter : public QObject {
public:
    explicit ModalCloseFilter(TForm& form) : FForm(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FForm.Widget() && event->type() == QEvent::Close) {
            event->ignore();
            FForm.SetModalResult(TModalResult::mrCancel);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm& FForm;
};
} // namespace

TModalResult TForm::ShowModal() {
    if (Visible())
        throw Exception("A visible window cannot be shown modally");
    FModalResult = TModalResult::mrNone;
    ModalCloseFilter filter(*this);
    FWidget->installEventFilter(&filter);
    FWidget->setWindowModality(Qt::ApplicationModal);
    Show();
    // Blocks in the event loop between events: no busy wait, and whatever is posted meanwhile
    // is dispatched as in the program's own loop.
    while (FModalResult == TModalResult::mrNone)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Hide();
    FWidget->setWindowModality(Qt::NonModal);
    FWidget->removeEventFilter(&filter);
    return FModalResult;
}

void TForm::SetCaptionUtf8(const std::string& caption) {
    try {
        FCaption = Utf8ToShiftJis(caption);
    } catch (const std::exception&) {
        FCaption.clear();
    }
    FWidget->setWindowTitle(QString::fromStdString(caption));
    if (FTitleBar != nullptr)
        FTitleBar->SetCaption(QString::fromStdString(caption));
}
