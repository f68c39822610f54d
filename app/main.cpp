// zelphgain: the window on the interface box's MIDI ports.
#include "app/CZelphutil.h"
#include "control/box_port_match.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Usage errors end the program with this code, as they do in other tools.
constexpr int UsageError = 2;
constexpr int NoDisplay = 1;

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption port{
        "port",
        QString("Looks for the box's MIDI ports under <name>: exactly that name, as Windows lists "
                "them, or \"<name> MIDI <n>\", as Linux does (see aconnect -l). For a box whose "
                "nickname was changed. Default: \"%1\".")
            .arg(box_port::default_name),
        "name", box_port::default_name};

    CommandLine() {
        parser.setApplicationDescription(
            "Sets the preamplifier gain of the zelph microphone array through its DARU "
            "interface box.\nQt's own options (-platform, -style, ...) are accepted too.");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(port);
    }
};

// Help and version must work where no window can be opened (no display), so
// they are answered before the GUI application exists.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Where nothing says which display to use, Qt cannot open a window and
// aborts with a message about platform plugins; a user on a terminal without
// a desktop should hear what is missing instead. Anything that may name a
// display or platform leaves the choice to Qt.
bool hasNoDisplay(int argc, char** argv) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return false;
        }
    }
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session != nullptr && std::strcmp(session, "wayland") == 0) {
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
            if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
                return false;
            }
        }
    }
    return true;
}

[[noreturn]] void usageError(const QString& message) {
    std::fprintf(stderr, "zelphgain: %s\nTry 'zelphgain --help'.\n", qPrintable(message));
    std::exit(UsageError);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("zelphgain");
    QCoreApplication::setApplicationVersion("1.2.0");

    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        CommandLine commandLine;
        // Other options, Qt's own among them, do not matter here.
        (void)commandLine.parser.parse(QCoreApplication::arguments());
        if (commandLine.parser.isSet("version")) {
            commandLine.parser.showVersion();
        }
        commandLine.parser.showHelp(0);
    }

    if (hasNoDisplay(argc, argv)) {
        std::fprintf(stderr, "zelphgain: no display to show the window on (DISPLAY is not set); "
                             "zelphgain-cli sets the gain from a terminal\n");
        return NoDisplay;
    }

    // Takes Qt's own options out of the arguments.
    QApplication app(argc, argv);
    CommandLine commandLine;
    if (!commandLine.parser.parse(QCoreApplication::arguments())) {
        usageError(commandLine.parser.errorText());
    }
    if (!commandLine.parser.positionalArguments().isEmpty()) {
        usageError("unexpected argument " + commandLine.parser.positionalArguments().front());
    }
    const QString portName = commandLine.parser.value(commandLine.port);
    if (portName.isEmpty()) {
        usageError("--port needs a name");
    }

    CZelphutil window(nullptr, Qt::WindowFlags(), portName.toStdString());
    window.show();
    return QApplication::exec();
}
