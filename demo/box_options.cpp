/*
 * Takes the emulated box's misbehaviour options out of argv in one pass, moves the remaining
 * arguments to the front, and collects the options into a behaviour_t. Calibration faults are
 * gathered into a layout that becomes the calibration record only after the loop, so several
 * --bad-calibration options combine. Only a missing value stops the loop; any other error is
 * recorded and parsing goes on, so the last error recorded wins.
 */
#include "demo/box_options.h"

#include "emulated_box/calibration_record.h"

#include <chrono>
#include <cstdlib>

namespace box_options {

const char* const Lines =
    "  --silent-after SECONDS    the box stops answering SECONDS after the first message\n"
    "  --late MILLISECONDS       every answer leaves this much later\n"
    "  --no-array                no array behind the box\n"
    "  --box-status-zero         the box reports status 0\n"
    "  --noisy-line              before each answer, foreign SysEx, short messages,\n"
    "                            garbage, a damaged copy of the answer, and real-time\n"
    "                            bytes inside the answer\n"
    "  --bad-calibration KIND    the array's calibration record is wrong:\n"
    "                            format, length or version\n"
    "  --help                    this text\n";

namespace {

// Accepts only a whole, non-negative decimal with nothing after it: "12" gives 12, while "",
// "12ms" and "-1" give nothing.
std::optional<long> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Options takeOptions(int& argc, char** argv) {
    Options options;
    emulated_box::calibration_layout_t layout;
    // Index where the next argument kept for the program is written; argv[0] stays where it is.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue =
            arg == "--silent-after" || arg == "--late" || arg == "--bad-calibration";
        // Checked before the option is handled, so the argv[++i] below never reads past argc.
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
        } else if (arg == "--noisy-line") {
            options.behaviour.noise = emulated_box::line_noise_t{true, true, true, true, true};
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
    // Keeps argv null-terminated at its new length, as it was at the old one; kept never exceeds
    // the original argc.
    argv[argc] = nullptr;
    // Built once, from the default capsule offsets and whatever layout faults were gathered; with
    // none, the layout keeps its defaults.
    options.behaviour.calibration =
        emulated_box::make_calibration_record(emulated_box::default_capsule_offsets(), layout);
    return options;
}

} // namespace box_options
