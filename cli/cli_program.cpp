/*
 * Runs one zelphgain-cli command line. The arguments are parsed first; help and version are
 * answered without opening the box. Any other command opens a CBoxSession, waits for its start-up
 * dialogue and then acts. Checks run in a fixed order, connection outcome, then array presence,
 * then calibration, and the first that fails gives the exit status. Results go to out and
 * diagnostics to err.
 */
#include "cli/cli_program.h"

#include "cli/box_session.h"
#include "cli/cli_options.h"
#include "cli/exit_codes.h"

#include <charconv>
#include <system_error>

namespace {

// Prefixes every error line and the version line.
constexpr char Program[] = "zelphgain-cli";

// The shortest text that reads back as the same float: an offset is a whole
// number of 1/4096 dB and a script gets it exactly.
std::string number(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // If to_chars reports an error, the literal nan is printed instead.
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string jsonFlag(int value) {
    // -1, meaning no answer came, becomes null, 0 becomes false, and any positive value becomes
    // true.
    return value < 0 ? "null" : value == 0 ? "false" : "true";
}

void printStatus(const CBoxSession::Report& report, bool json, std::ostream& out) {
    if (json) {
        // box_state is printed as its number, -2 included; null is used only for -1.
        out << "{\"box_present\": " << jsonFlag(report.boxStatus) << ", \"box_state\": "
            << (report.boxState == -1 ? std::string("null") : std::to_string(report.boxState))
            << ", \"array_present\": " << jsonFlag(report.arrayPresent)
            << ", \"calibration_loaded\": " << jsonFlag(report.calibrationLoaded) << "}\n";
        return;
    }
    // A status of 1 is "present", 0 is "status zero", and -1, meaning no answer, is "silent".
    const char* box = report.boxStatus == 1   ? "present"
                      : report.boxStatus == 0 ? "status zero"
                                              : "silent";
    out << "box: " << box << '\n';
    out << "box state: "
        << (report.boxState == -1   ? std::string("unknown")
            : report.boxState == -2 ? std::string("other")
                                    : std::to_string(report.boxState))
        << '\n';
    out << "array: "
        << (report.arrayPresent == 1   ? "present"
            : report.arrayPresent == 0 ? "absent"
                                       : "unknown")
        << '\n';
    out << "calibration: "
        << (report.calibrationLoaded == 1   ? "loaded"
            : report.calibrationLoaded == 0 ? "unreadable"
                                            : "not read")
        << '\n';
}

void printCalibration(const std::vector<float>& offsets, bool json, std::ostream& out) {
    if (json) {
        out << "{\"capsule_offsets_db\": [";
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            out << (i == 0 ? "" : ", ") << number(offsets[i]);
        }
        out << "]}\n";
        return;
    }
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        out << "capsule " << i << ": " << number(offsets[i]) << " dB\n";
    }
}

// The exit status and message for a session that did not get through.
int failed(CBoxSession::Outcome outcome, std::ostream& err) {
    // Done maps to Ok with nothing written, so callers chain this call and stop only on a non-zero
    // result.
    switch (outcome) {
    case CBoxSession::Outcome::NotFound:
        err << Program << ": box not found: its MIDI ports are missing or did not open\n";
        return cli_exit::BoxNotFound;
    case CBoxSession::Outcome::Silent:
        err << Program << ": box silent: a message to it stayed unanswered\n";
        return cli_exit::BoxSilent;
    case CBoxSession::Outcome::TimedOut:
        err << Program << ": box silent: no answer within the time allowed (--timeout)\n";
        return cli_exit::BoxSilent;
    case CBoxSession::Outcome::SendFailed:
        err << Program << ": the gain table could not be sent\n";
        return cli_exit::SendFailed;
    case CBoxSession::Outcome::Done:
        break;
    }
    return cli_exit::Ok;
}

// What the array's answers say about carrying on; Ok when the array is there.
int arrayFault(const CBoxSession::Report& report, std::ostream& err) {
    // Any value other than 1 counts as absent.
    if (report.arrayPresent != 1) {
        err << Program << ": array absent: the box reports no microphone array\n";
        return cli_exit::ArrayAbsent;
    }
    return cli_exit::Ok;
}

int calibrationFault(const CBoxSession::Report& report, std::ostream& err,
                     const char* advice = "") {
    // advice is appended after the reason; only the gain command passes any.
    if (report.calibrationLoaded != 1) {
        err << Program << ": calibration unreadable: the array's record was rejected" << advice
            << '\n';
        return cli_exit::CalibrationUnreadable;
    }
    return cli_exit::Ok;
}

int runOnBox(const CliOptions& options, std::ostream& out, std::ostream& err) {
    // One deadline covers both start-up and the later confirmation: with a 10 s timeout and 7 s
    // spent on start-up, the gain answer has 3 s left.
    const auto deadline = CBoxSession::clock::now() + options.timeout;
    CBoxSession session(options.portName);
    const CBoxSession::Outcome startUp = session.startUp(deadline);
    const CBoxSession::Report report = session.report();

    if (options.command == CliOptions::Command::Status) {
        // What was heard is printed even when the box fell silent half-way.
        if (startUp != CBoxSession::Outcome::NotFound) {
            printStatus(report, options.json, out);
        }
        if (const int code = failed(startUp, err); code != cli_exit::Ok) {
            return code;
        }
        if (const int code = arrayFault(report, err); code != cli_exit::Ok) {
            return code;
        }
        // Status ends with the calibration check, so a fully printed report can still exit 6 when
        // the calibration was rejected.
        return calibrationFault(report, err);
    }

    if (const int code = failed(startUp, err); code != cli_exit::Ok) {
        return code;
    }
    if (const int code = arrayFault(report, err); code != cli_exit::Ok) {
        return code;
    }
    switch (options.command) {
    case CliOptions::Command::Calibration:
        if (const int code = calibrationFault(report, err); code != cli_exit::Ok) {
            return code;
        }
        // Reached only when calibration is loaded, so the offsets list is filled.
        printCalibration(session.capsuleOffsetsDb(), options.json, out);
        return cli_exit::Ok;
    case CliOptions::Command::Gain:
        // A gain the user believes calibrated must not go out uncorrected.
        if (!options.flat) {
            if (const int code =
                    calibrationFault(report, err, "; --flat sends the same gain to every capsule");
                code != cli_exit::Ok) {
                return code;
            }
        }
        // A non-flat gain is sent calibrated; failed turns Done into Ok.
        return failed(session.setGainAndConfirm(options.gainDb, !options.flat, deadline), err);
    case CliOptions::Command::Mute:
        return failed(session.muteAndConfirm(deadline), err);
    // Status returned above, and Help and Version are handled in runCli, so nothing arrives here.
    default:
        return cli_exit::Ok;
    }
}

} // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.options) {
        // Every parse failure exits with the usage code, after the reason and a hint to ask for
        // help.
        err << Program << ": " << parsed.error << "\n"
            << "Try '" << Program << " --help'.\n";
        return cli_exit::UsageError;
    }
    const CliOptions& options = *parsed.options;
    switch (options.command) {
    case CliOptions::Command::Help:
        out << usageText();
        return cli_exit::Ok;
    case CliOptions::Command::Version:
        out << Program << ' ' << ZG_VERSION << '\n';
        return cli_exit::Ok;
    default:
        return runOnBox(options, out, err);
    }
}
