#include "platform/forms/ToolkitStart.h"

#include <QApplication>
#include <QMessageLogContext>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Qt's own words on the first thing that failed (the platform plugin's, "could not connect to
// display :5"), not its closing advice to reinstall the program.
std::string Reason(const QString& fatal) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM"))
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    for (const HeldMessage& message : held) {
        const QString text = message.text.trimmed();
        if (text.isEmpty() ||
            text.startsWith(QStringLiteral("Could not load the Qt platform plugin")))
            continue;
        if (text.endsWith(QStringLiteral("display")) && !Set("DISPLAY"))
            return text.toStdString() + " (DISPLAY is not set)";
        return text.toStdString();
    }
    return fatal.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "cannot open a display: %s\n", Reason(text).c_str());
        std::fflush(stderr);
        // Qt aborts once this returns; its half-made state is left to the process's end.
        std::_Exit(1);
    }
    held.push_back({type, context.category != nullptr ? context.category : "", text});
}

} // namespace

QApplication* StartToolkit(int& argc, char** argv) {
    previousHandler = qInstallMessageHandler(HoldMessage);
    auto* application = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : held) {
        const std::string category = message.category.empty() ? "default" : message.category;
        QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
    return application;
}
