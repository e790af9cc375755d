#include "platform/forms/ToolkitStart.h"

#include <QApplication>
#include <QMessageLogContext>
#include <QString>

#include <wayland-client-core.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage> held;
// What libwayland wrote while the toolkit started (its own log, beside Qt's).
std::vector<std::string> heldWayland;
QtMessageHandler previousHandler = nullptr;
std::string program;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

std::string Formatted(const char* format, va_list arguments) {
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    return length < 0 ? std::string() : std::string(line);
}

void HoldWaylandLine(const char* format, va_list arguments) {
    heldWayland.push_back(Formatted(format, arguments));
}

// libwayland's own way once the start is over: the line as it is, on standard error.
void WriteWaylandLine(const char* format, va_list arguments) {
    std::vfprintf(stderr, format, arguments);
}

// libwayland's reason ("error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n")
// without its label and full stop, or empty.
std::string WaylandReason() {
    for (std::string line : heldWayland) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '.'))
            line.pop_back();
        if (line.rfind("error: ", 0) == 0)
            line.erase(0, 7);
        if (!line.empty())
            return line;
    }
    return std::string();
}

// Qt's own words on the first thing that failed (the platform plugin's, "could not connect to
// display :5"), not its closing advice to reinstall the program; libwayland's, which says why
// Qt's plugin could not connect, follow them.
std::string Reason(const QString& fatal) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM"))
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string reason;
    for (const HeldMessage& message : held) {
        const QString text = message.text.trimmed();
        if (text.isEmpty() ||
            text.startsWith(QStringLiteral("Could not load the Qt platform plugin")))
            continue;
        reason = text.toStdString();
        if (text.endsWith(QStringLiteral("display")) && !Set("DISPLAY"))
            reason += " (DISPLAY is not set)";
        break;
    }
    if (reason.empty())
        reason = fatal.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
    if (const std::string wayland = WaylandReason(); !wayland.empty())
        reason += ": " + wayland;
    return reason;
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: cannot open a display: %s\n", program.c_str(),
                     Reason(text).c_str());
        std::fflush(stderr);
        // Qt aborts once this returns; its half-made state is left to the process's end.
        std::_Exit(1);
    }
    held.push_back({type, context.category != nullptr ? context.category : "", text});
}

} // namespace

QApplication* StartToolkit(int& argc, char** argv) {
    const char* slash = argc > 0 && argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
    program = slash != nullptr ? slash + 1 : (argc > 0 && argv[0] != nullptr ? argv[0] : "");
    previousHandler = qInstallMessageHandler(HoldMessage);
    wl_log_set_handler_client(HoldWaylandLine);
    auto* application = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    wl_log_set_handler_client(WriteWaylandLine);
    for (const HeldMessage& message : held) {
        // Without XDG_RUNTIME_DIR (cron, a container, su) Qt falls back to a private folder of
        // its own and says so on every start; nothing is wrong for the person to mend.
        if (message.text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")))
            continue;
        const std::string category = message.category.empty() ? "default" : message.category;
        QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    for (const std::string& line : heldWayland)
        std::fputs(line.c_str(), stderr);
    held.clear();
    heldWayland.clear();
    return application;
}
