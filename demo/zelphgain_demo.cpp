// zelphgain on an emulated DARU with an emulated array behind it: the same
// window and control thread as the program, with the emulated box attached to
// a virtual "TCAT Dice EVM Platform" port pair before the window is built.
// It reports on standard output what the emulated array receives.
#include "app/CZelphutil.h"
#include "emulated_box/calibration_record.h"
#include "emulated_box/describe.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: zelphgain-demo [options] [Qt options]\n"
    "Starts zelphgain on an emulated DARU and zelph array and prints, one line\n"
    "each, what the array receives: the set-up, the auxiliary table and each gain\n"
    "table, as \"gain table 32 × 219 (12.0 dB)\" when every capsule gets the same\n"
    "code, or with every code when the calibration makes them differ.\n"
    "\n"
    "  --silent-after SECONDS    the box stops answering SECONDS after the first message\n"
    "  --late MILLISECONDS       every answer leaves this much later\n"
    "  --no-array                no array behind the box\n"
    "  --box-status-zero         the box reports status 0\n"
    "  --bad-calibration KIND    the array's calibration record is wrong:\n"
    "                            format, length or version\n"
    "  --help                    this text\n";

struct Options {
    emulated_box::behaviour_t behaviour;
    bool help = false;
    std::optional<std::string> error;
};

std::optional<long> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Takes the demo's own options out of argv; the rest is left for Qt.
Options takeOptions(int& argc, char** argv) {
    Options options;
    emulated_box::calibration_layout_t layout;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue =
            arg == "--silent-after" || arg == "--late" || arg == "--bad-calibration";
        if (takesValue && i + 1 >= argc) {
            options.error = arg + " needs a value";
            break;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--no-array") {
            options.behaviour.array_present = 0;
        } else if (arg == "--box-status-zero") {
            options.behaviour.box_status = 0;
        } else if (arg == "--silent-after" || arg == "--late") {
            const auto value = number(argv[++i]);
            if (!value) {
                options.error = arg + " takes a whole number, not \"" + argv[i] + "\"";
            } else if (arg == "--late") {
                options.behaviour.answer_delay = std::chrono::milliseconds(*value);
            } else {
                options.behaviour.silent_after_time = std::chrono::seconds(*value);
            }
        } else if (arg == "--bad-calibration") {
            const std::string kind = argv[++i];
            if (kind == "format") {
                layout.format = 2;
            } else if (kind == "length") {
                layout.length = 0x45;
            } else if (kind == "version") {
                layout.version = 2;
            } else {
                options.error = "--bad-calibration takes format, length or version";
            }
        } else if (arg.rfind("--", 0) == 0) {
            options.error = "unknown option " + arg;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    options.behaviour.calibration =
        emulated_box::make_calibration_record(emulated_box::default_capsule_offsets(), layout);
    return options;
}

// One line per item that reaches the array, printed as it arrives.
void report(const emulated_box::received_t& message) {
    if (!message.valid || message.command != "CH") {
        return;
    }
    switch (message.address) {
    case emulated_box::addr_gain_table:
    case emulated_box::addr_aux_table:
    case emulated_box::addr_array_setup:
        std::printf("%s\n", emulated_box::describe(message).c_str());
        std::fflush(stdout);
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = takeOptions(argc, argv);
    if (options.error) {
        std::fprintf(stderr, "zelphgain-demo: %s\n\n%s", options.error->c_str(), Usage);
        return 2;
    }
    if (options.help) {
        std::printf("%s", Usage);
        return 0;
    }

    emulated_box::box_t box(options.behaviour);
    box.set_listener(report);
    emulated_box::port_attachment_t attachment(box);

    QApplication app(argc, argv);
    CZelphutil window;
    window.show();
    return QApplication::exec();
}
