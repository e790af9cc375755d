#include "platform/forms/Application.h"

#include "platform/forms/Accessibility.h"
#include "platform/forms/CharacterType.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MessageBridge.h"
#include "platform/forms/ToolkitStart.h"
#include "platform/forms/Widgets.h"
#include "platform/forms/WindowLoss.h"
#include "platform/resources/Resources.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <climits>
#include <unistd.h>

namespace {
TApplication TheApplication;

// Qt keeps references to these for the life of the QApplication, which is the process's.
int qtArgc = 1;
std::string qtProgram;
char* qtArgv[2] = {nullptr, nullptr};
QApplication* qtApplication = nullptr;

void LoadProgramIcon() {
    HRSRC resource = FindResourceA(nullptr, "MAINICON", "ICON");
    if (resource == nullptr)
        return;
    const auto* bytes = static_cast<const uchar*>(LockResource(LoadResource(nullptr, resource)));
    QPixmap icon;
    if (icon.loadFromData(bytes, SizeofResource(nullptr, resource), "ICO"))
        QApplication::setWindowIcon(QIcon(icon));
}
} // namespace

TApplication* const Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // The program start destroys the forms. Forms still here mean the process is exiting from
    // somewhere else (the toolkit ends the process when its display goes away): the toolkit's
    // own statics may be gone already, so the widgets are left to the process's end.
    ReleaseComponents();
}

bool TApplication::Initialized() const {
    return qtApplication != nullptr;
}

void TApplication::Initialize() {
    if (qtApplication != nullptr)
        return;
    qtProgram = ExeName();
    qtArgv[0] = qtProgram.data();
    UseUtf8CharacterType();
    qtApplication = StartToolkit(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    // No Debian font answers to the faces the layouts were drawn with; IPA's proportional
    // gothic has the same metrics class and covers the same characters.
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"));
    LoadProgramIcon();
    InstallMessageBridge();
    WatchWindowLoss();
    InstallAccessibility();
}

void TApplication::SetTitle(const std::string& title) {
    FTitle = title;
}

void TApplication::SetWindowClass(const std::string& name) {
    QCoreApplication::setApplicationName(QString::fromStdString(name));
}

void TApplication::SetDesktopFileName(const std::string& name) {
    QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}

std::string TApplication::ExeName() const {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return std::string();
    return std::string(path, static_cast<size_t>(length));
}

void TApplication::InitializeForm(TForm* form) {
    try {
        form->ReadLayout();
    } catch (...) {
        // Its create handler never ran, so neither does its destroy handler.
        delete form;
        throw;
    }
    form->DoCreate();
    if (FMainForm == nullptr)
        FMainForm = form;
}

void TApplication::Run() {
    if (FMainForm == nullptr)
        return;
    FTerminated = false;
    FMainForm->Show();
    if (!FTerminated) {
        FRunning = true;
        QApplication::exec();
        FRunning = false;
    }
}

void TApplication::Terminate() {
    FTerminated = true;
    if (FRunning)
        QCoreApplication::exit(0);
}

void TApplication::DestroyForms() {
    FMainForm = nullptr;
    DestroyComponents();
}

void TApplication::ShowException(const std::exception& error) {
    ShowMessageBox(TMessageBoxKind::Error, FTitle, error.what());
}

void TApplication::ShowUnknownException() {
    ShowMessageBox(TMessageBoxKind::Error, FTitle, "An unknown error occurred");
}
