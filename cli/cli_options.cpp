/*
 * Turns the arguments after the program's name into a CliOptions or a usage error.
 * parseCommandLine walks the arguments once. Options come as "--name=value" or "--name value", the
 * first non-option word is the command and the rest are operands. Only after the walk does it
 * check that the command exists and that the flags and operands fit it. decimal is the one number
 * reader for both the timeout and the gain, and isOption relies on it so that a negative gain is
 * not taken for an unknown option.
 */
#include "cli/cli_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// Upper bound for --timeout in seconds; the error text quotes it as 3600.
constexpr double MaxTimeoutSeconds = 3600.0;

// A plain decimal number: an optional sign, digits, an optional fraction.
// Stricter than strtod, which would also take "inf", "nan" and hex.
std::optional<double> decimal(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    const std::size_t digitsFrom = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    // Either side of the point may be empty but not both: "5", ".5" and "5." pass, while "." and
    // "-" do not.
    bool anyDigit = i > digitsFrom;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionFrom = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        anyDigit = anyDigit || i > fractionFrom;
    }
    // Anything left after the digits ends the scan early and is refused, so "1e3", "2dB" and " 5"
    // are not numbers.
    if (!anyDigit || i != text.size()) {
        return std::nullopt;
    }
    // The text is already known to be a plain decimal, so strtod reads all of it and its end
    // pointer is not needed.
    return std::strtod(text.c_str(), nullptr);
}

// A negative gain looks like an option; it is a value when it reads as a number.
bool isOption(const std::string& arg) {
    // "-5" and "-0.5" are values while "-x" and "--port" are options; a lone "-" is neither and
    // falls through to command or operand.
    return arg.size() > 1 && arg[0] == '-' && !decimal(arg);
}

// A failed parse: no options, only the reason that runCli prints.
ParsedCommandLine failure(std::string why) {
    return ParsedCommandLine{std::nullopt, std::move(why)};
}

// Maps only the four words a user may type; Help and Version are reached through their flags,
// never by name.
std::optional<CliOptions::Command> commandNamed(const std::string& name) {
    if (name == "status") {
        return CliOptions::Command::Status;
    }
    if (name == "gain") {
        return CliOptions::Command::Gain;
    }
    if (name == "mute") {
        return CliOptions::Command::Mute;
    }
    if (name == "calibration") {
        return CliOptions::Command::Calibration;
    }
    return std::nullopt;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    std::optional<std::string> commandName;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> attached;
        // Only arguments starting with "--" are split at "=": "--timeout=5" becomes "--timeout"
        // and "5", while "-h=x" stays whole and later fails as an unknown option.
        if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
            attached = arg.substr(equals + 1);
            arg.erase(equals);
        }
        const bool takesValue = arg == "--port" || arg == "--timeout";
        // So "--json=1" is refused rather than read as a bare --json.
        if (attached && !takesValue) {
            return failure(arg + " takes no value");
        }
        std::string value;
        if (takesValue) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--port --json" names a
                // port "--json".
                value = args[++i];
            } else {
                return failure(arg + " needs a value");
            }
        }

        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version" || arg == "-v") {
            version = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--flat") {
            options.flat = true;
        } else if (arg == "--port") {
            // Reached by "--port=" or "--port ''", which give an empty value.
            if (value.empty()) {
                return failure("--port needs a port name");
            }
            options.portName = value;
        } else if (arg == "--timeout") {
            const auto seconds = decimal(value);
            // The negated comparison refuses zero and negatives; decimal cannot yield NaN or
            // infinity, so these are the only bad values besides the upper bound.
            if (!seconds || !(*seconds > 0.0) || *seconds > MaxTimeoutSeconds) {
                return failure(
                    "--timeout takes a number of seconds above 0 and up to 3600, not \"" + value +
                    "\"");
            }
            // Rounded to whole milliseconds: "2.5" gives 2500 ms.
            options.timeout = std::chrono::milliseconds(std::lround(*seconds * 1000.0));
        } else if (isOption(arg)) {
            return failure("unknown option " + arg);
        } else if (!commandName) {
            commandName = arg;
        } else {
            operands.push_back(arg);
        }
    }

    // --help and --version answer whatever else was given.
    if (help) {
        // Errors found inside the loop have already returned, so "--help --bogus" is still a usage
        // error, while "--help bogus" prints help.
        options.command = CliOptions::Command::Help;
        return ParsedCommandLine{options, {}};
    }
    if (version) {
        options.command = CliOptions::Command::Version;
        return ParsedCommandLine{options, {}};
    }
    if (!commandName) {
        return failure("no command given");
    }
    const auto command = commandNamed(*commandName);
    if (!command) {
        return failure("unknown command \"" + *commandName + "\"");
    }
    options.command = *command;

    const bool isGain = options.command == CliOptions::Command::Gain;
    const bool speaksJson = options.command == CliOptions::Command::Status ||
                            options.command == CliOptions::Command::Calibration;
    // Flags are checked against the command before its operands are looked at.
    if (options.flat && !isGain) {
        return failure("--flat goes with the gain command only");
    }
    if (options.json && !speaksJson) {
        return failure("--json goes with the status and calibration commands only");
    }
    if (!isGain) {
        if (!operands.empty()) {
            return failure("\"" + *commandName + "\" takes no value, not \"" + operands.front() +
                           "\"");
        }
        return ParsedCommandLine{options, {}};
    }

    // With too many operands the message quotes the second: "gain 3 4" reports "4".
    if (operands.size() != 1) {
        return failure(operands.empty() ? "gain needs a value in dB"
                                        : "gain takes one value, not \"" + operands[1] + "\"");
    }
    const auto gain = decimal(operands.front());
    if (!gain) {
        return failure("the gain must be a number of dB, not \"" + operands.front() + "\"");
    }
    // The range is inclusive: exactly -10 and 30 pass.
    if (*gain < MinGainDb || *gain > MaxGainDb) {
        return failure("the gain must be between -10 and 30 dB, not " + operands.front());
    }
    // The array takes gains in half decibels; anything finer would be
    // rounded without the user knowing.
    const double steps = *gain / GainStepDb;
    // Dividing by 0.5 is exact in binary, so a true half-step gives a whole number: 3.5 gives 7
    // and passes, 3.25 gives 6.5 and fails.
    if (steps != std::floor(steps)) {
        return failure("the gain goes in steps of 0.5 dB, not " + operands.front());
    }
    // Every half decibel between -10 and 30 is exact in a float, so nothing is lost here.
    options.gainDb = static_cast<float>(*gain);
    return ParsedCommandLine{options, {}};
}

// The exit codes listed here are the values defined in cli_exit.
std::string usageText() {
    return "usage: zelphgain-cli [options] COMMAND\n"
           "Sets the gain of the zelph microphone array and reads the state of its\n"
           "DARU interface box and the array's calibration.\n"
           "\n"
           "commands:\n"
           "  status [--json]      whether the box answers, its state, whether the array\n"
           "                       is there and its calibration was read; one line each\n"
           "  gain DB [--flat]     sets all 32 capsules to DB (-10 to 30, in steps of 0.5),\n"
           "                       each corrected by its calibration offset; --flat sends\n"
           "                       the same gain to every capsule, calibration or not\n"
           "  mute                 sets every capsule to the lowest gain; a later gain\n"
           "                       lifts it\n"
           "  calibration [--json] the 32 capsule offsets in dB, capsule 0 first\n"
           "\n"
           "options:\n"
           "  --port NAME          the box's MIDI ports: NAME or \"NAME MIDI <n>\"\n"
           "                       (default \"TCAT Dice EVM Platform\")\n"
           "  --timeout SECONDS    longest wait for the box (default 10)\n"
           "  -h, --help           this text\n"
           "  -v, --version        the version\n"
           "\n"
           "exit status:\n"
           "  0  done\n"
           "  1  a message could not be sent\n"
           "  2  usage error\n"
           "  3  box not found: no MIDI ports of its name, or they did not open\n"
           "  4  box silent: a message stayed unanswered, or the time ran out\n"
           "  5  array absent: the box reports no microphone array\n"
           "  6  calibration unreadable: the array's calibration record was rejected\n";
}
