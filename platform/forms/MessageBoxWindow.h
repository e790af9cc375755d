#pragma once
// The window of a message box: the text beside an error icon (when it has one) above a single
// OK button, in the program's own frame where the program draws frames. Private to
// platform/forms.
#include <QDialog>
#include <QString>

class QLabel;

class MessageBoxWindow : public QDialog {
public:
    // `owner`, the main window while it is up, is the window the box belongs to: window
    // managers and compositors put the box over it.
    MessageBoxWindow(QWidget* owner, bool errorIcon, const QString& caption, const QString& text);

    // Shows the box modally and returns once it is dismissed (OK, Return, Escape, close box).
    void Run();

    QString Text() const;
    bool HasErrorIcon() const { return FIcon != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* FIcon = nullptr;
    QLabel* FText = nullptr;
};
