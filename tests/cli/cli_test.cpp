// zelphgain-cli's commands, each against a box that behaves in one way: what
// the command prints, its exit status and what reached the array.
#include "cli/cli_program.h"
#include "cli/exit_codes.h"
#include "emulated_box/calibration_record.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"

#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using emulated_box::behaviour_t;
using testing::AllOf;
using testing::Eq;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Matcher;
using testing::StartsWith;

// The box's offsets in dB, capsule 0 first.
std::vector<float> boxOffsetsDb() {
    // The default offsets are in units of 1/4096 dB. For example, 8192 units is 2.0 dB.
    std::vector<float> offsets;
    for (const std::uint16_t units : emulated_box::default_capsule_offsets()) {
        offsets.push_back(static_cast<float>(units) / 4096.0f);
    }
    return offsets;
}

// The array's code for a gain, from the definition of its steps: 0.5 dB from
// -97.5 dB (code 0) to 30 dB (code 255), the nearest step, halves going up.
int code(float gainDb) {
    // Worked values: 12 dB gives 2*109.5 = 219, 12.5 gives 220, -10 gives 175 and 30 gives 255.
    // 12.25 gives 219.5, which the +0.5 turns into 220.
    const double steps = 2.0 * (static_cast<double>(gainDb) + 97.5);
    // Truncating after adding 0.5 rounds halves up for non-negative steps. Anything below code 0
    // or above 255 is clamped.
    return std::min(255, std::max(0, static_cast<int>(steps + 0.5)));
}

std::vector<int> flatTable(float gainDb) {
    // All 32 capsules get the same code, and calibration plays no part.
    return std::vector<int>(32, code(gainDb));
}

// The array takes its capsules in swapped pairs: 1, 0, 3, 2, ...
std::vector<int> calibratedTable(float gainDb) {
    // Assumes at least 32 offsets, since 16 pairs are read.
    const std::vector<float> offsets = boxOffsetsDb();
    std::vector<int> table;
    for (std::size_t k = 0; k < 16; ++k) {
        // The odd capsule comes first in each pair. For example, if capsule 1's offset were 0.25
        // dB, gain 12 would put code 220 at index 0.
        table.push_back(code(gainDb + offsets[2 * k + 1]));
        table.push_back(code(gainDb + offsets[2 * k]));
    }
    return table;
}

// The offsets a command printed, read back: after "capsule N: " on each line,
// or between the brackets of the JSON array.
std::vector<float> listedOffsets(const std::string& text, bool json) {
    // For text such as "capsule 0: 0.5\ncapsule 1: -0.25\n" this returns 0.5 and -0.25. strtof
    // stops at the newline, or at the comma or bracket in JSON.
    std::vector<float> listed;
    const std::string before = json ? ", " : ": ";
    std::size_t at = json ? text.find('[') : text.find(before);
    while (at != std::string::npos) {
        // The first JSON value follows the '[' by one character; every later value follows a ", ".
        // In text mode every value follows ": ".
        at += json && listed.empty() ? 1 : before.size();
        listed.push_back(std::strtof(text.c_str() + at, nullptr));
        at = text.find(before, at);
    }
    return listed;
}

// Exactly the box's offsets: each is a whole number of 1/4096 dB, which a
// float holds and the printed text must give back.
MATCHER_P(ListsBoxOffsets, json, "lists the box's 32 calibration offsets exactly") {
    const std::vector<float> listed = listedOffsets(arg, json);
    *result_listener << "listed " << listed.size() << " values";
    // Exact float equality with the same count, so printing too few digits, or one value too many
    // or too few, fails.
    return listed == boxOffsetsDb();
}

// What a box with default behaviour reports.
const std::string healthyStatus =
    "box: present\nbox state: 1\narray: present\ncalibration: loaded\n";
// Every field unknown: nothing could be read from the box.
const std::string silentStatus =
    "box: silent\nbox state: unknown\narray: unknown\ncalibration: not read\n";

// Behaviours of the box.
behaviour_t healthy() {
    // The default behaviour answers every message correctly.
    return behaviour_t{};
}
behaviour_t withoutArray() {
    behaviour_t b;
    b.array_present = 0;
    return b;
}
behaviour_t statusZero() {
    behaviour_t b;
    b.box_status = 0;
    return b;
}
behaviour_t stateFour() {
    behaviour_t b;
    b.box_state = 4;
    return b;
}
// The record keeps the box's own offsets; only the given layout differs. That way the unreadable
// cases below differ from a good record only in the field each one sets.
behaviour_t calibrationWith(emulated_box::calibration_layout_t layout) {
    behaviour_t b;
    b.calibration =
        emulated_box::make_calibration_record(emulated_box::default_capsule_offsets(), layout);
    return b;
}
behaviour_t badFormat() {
    emulated_box::calibration_layout_t layout;
    layout.format = 2;
    return calibrationWith(layout);
}
behaviour_t badLength() {
    emulated_box::calibration_layout_t layout;
    layout.length = 0x45;
    return calibrationWith(layout);
}
behaviour_t badVersion() {
    emulated_box::calibration_layout_t layout;
    layout.version = 2;
    return calibrationWith(layout);
}
behaviour_t shortPieces() {
    behaviour_t b;
    // Used by CalibrationShortPieces, which expects the calibration to be unreadable.
    b.piece_bytes = 20;
    return b;
}
behaviour_t mute() {
    behaviour_t b;
    // Silent from the first message, so nothing is ever answered.
    b.silent_after_messages = 0;
    return b;
}
// Answers the whole start-up, then hangs.
behaviour_t hangsAfterStartUp() {
    behaviour_t b;
    b.silent_after_messages = 8;
    return b;
}
// The start-up takes eight answers; the ninth, to the gain table, is lost.
behaviour_t losesTableAnswer() {
    behaviour_t b;
    // GainTableAnswerLost expects the table to be written even though the command reports a silent
    // box.
    b.drop_every = 9;
    return b;
}
behaviour_t late(std::chrono::milliseconds delay) {
    behaviour_t b;
    // 300 ms is within what the commands wait by default. StatusTimeOut uses 3000 ms with
    // --timeout 0.5 to force a timeout.
    b.answer_delay = delay;
    return b;
}
behaviour_t noisy() {
    behaviour_t b;
    // Every kind of line noise at once; the status and gain cases expect the same results as with
    // a healthy box.
    b.noise = emulated_box::line_noise_t{true, true, true, true, true};
    return b;
}

// The rows in cases() fill this struct by position, so the field order matters: name, args, box,
// exit code, out, err, table, nothingSent, port name.
struct Case {
    std::string name;
    std::vector<std::string> args;
    // Unset: no box on the ports.
    std::optional<behaviour_t> box;
    int exitCode;
    Matcher<std::string> out;
    Matcher<std::string> err;
    // What the array's gain table holds afterwards; empty: nothing was written.
    std::vector<int> gainTable;
    // For usage errors: nothing at all may reach the box.
    bool nothingSent = false;
    // The name of the box's ports.
    std::string attachedAs = emulated_box::box_port_name;
};

// Lets the test framework print a row by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// Standard output or error must be completely empty.
const Matcher<std::string> quiet = IsEmpty();
// Usage errors begin with the program's name and a colon.
const Matcher<std::string> usage = StartsWith("zelphgain-cli: ");

std::vector<Case> cases() {
    using namespace cli_exit;
    // The text listing must start with capsule 0.
    const std::string calibrationLine = "capsule 0: ";
    // Rows whose box is std::nullopt run with no box on the ports. Rows that set nothingSent to
    // true are command-line errors, help or version.
    return {
        // status
        {"StatusHealthy", {"status"}, healthy(), Ok, Eq(healthyStatus), quiet, {}},
        {"StatusJson",
         {"status", "--json"},
         healthy(),
         Ok,
         Eq("{\"box_present\": true, \"box_state\": 1, \"array_present\": true, "
            "\"calibration_loaded\": true}\n"),
         quiet,
         {}},
        {"StatusNoisyLine", {"status"}, noisy(), Ok, Eq(healthyStatus), quiet, {}},
        {"StatusLateAnswers", {"status"}, late(300ms), Ok, Eq(healthyStatus), quiet, {}},
        {"StatusBoxStateOther",
         {"status"},
         stateFour(),
         Ok,
         Eq("box: present\nbox state: other\narray: present\ncalibration: loaded\n"),
         quiet,
         {}},
        {"StatusBoxStatusZero",
         {"status"},
         statusZero(),
         Ok,
         Eq("box: status zero\nbox state: 0\narray: present\ncalibration: loaded\n"),
         quiet,
         {}},
        {"StatusNoArray",
         {"status"},
         withoutArray(),
         ArrayAbsent,
         Eq("box: present\nbox state: 1\narray: absent\ncalibration: not read\n"),
         HasSubstr("array absent"),
         {}},
        {"StatusNoArrayJson",
         {"status", "--json"},
         withoutArray(),
         ArrayAbsent,
         Eq("{\"box_present\": true, \"box_state\": 1, \"array_present\": false, "
            "\"calibration_loaded\": null}\n"),
         HasSubstr("array absent"),
         {}},
        {"StatusBadCalibration",
         {"status"},
         badFormat(),
         CalibrationUnreadable,
         Eq("box: present\nbox state: 1\narray: present\ncalibration: unreadable\n"),
         HasSubstr("calibration unreadable"),
         {}},
        {"StatusSilentBox",
         {"status"},
         mute(),
         BoxSilent,
         Eq(silentStatus),
         HasSubstr("box silent"),
         {}},
        {"StatusTimeOut",
         {"status", "--timeout", "0.5"},
         late(3000ms),
         BoxSilent,
         Eq(silentStatus),
         HasSubstr("--timeout"),
         {}},
        {"StatusNoBox",
         {"status"},
         std::nullopt,
         BoxNotFound,
         quiet,
         AllOf(HasSubstr("output ports found: none"), HasSubstr("box not found")),
         {}},
        {"StatusOtherPortName",
         {"status", "--port", "Lab DARU"},
         healthy(),
         Ok,
         Eq(healthyStatus),
         quiet,
         {},
         false,
         "Lab DARU MIDI 1"},
        {"StatusPortNameNotThere",
         {"--port=Lab DARU", "status"},
         healthy(),
         BoxNotFound,
         quiet,
         AllOf(HasSubstr("\"Lab DARU\""), HasSubstr("found: \"TCAT Dice EVM Platform\""),
               HasSubstr("box not found")),
         {}},

        // calibration
        {"CalibrationHealthy",
         {"calibration"},
         healthy(),
         Ok,
         AllOf(StartsWith(calibrationLine), ListsBoxOffsets(false)),
         quiet,
         {}},
        {"CalibrationJson",
         {"calibration", "--json"},
         healthy(),
         Ok,
         AllOf(StartsWith("{\"capsule_offsets_db\": ["), ListsBoxOffsets(true)),
         quiet,
         {}},
        {"CalibrationBadFormat",
         {"calibration"},
         badFormat(),
         CalibrationUnreadable,
         quiet,
         HasSubstr("calibration unreadable"),
         {}},
        {"CalibrationBadLength",
         {"calibration"},
         badLength(),
         CalibrationUnreadable,
         quiet,
         HasSubstr("calibration unreadable"),
         {}},
        {"CalibrationBadVersion",
         {"calibration"},
         badVersion(),
         CalibrationUnreadable,
         quiet,
         HasSubstr("calibration unreadable"),
         {}},
        {"CalibrationShortPieces",
         {"calibration"},
         shortPieces(),
         CalibrationUnreadable,
         quiet,
         HasSubstr("calibration unreadable"),
         {}},
        {"CalibrationNoArray",
         {"calibration"},
         withoutArray(),
         ArrayAbsent,
         quiet,
         HasSubstr("array absent"),
         {}},
        {"CalibrationSilentBox",
         {"calibration"},
         mute(),
         BoxSilent,
         quiet,
         HasSubstr("box silent"),
         {}},

        // gain
        {"GainCalibrated", {"gain", "12"}, healthy(), Ok, quiet, quiet, calibratedTable(12.0f)},
        {"GainHalfDecibel", {"gain", "12.5"}, healthy(), Ok, quiet, quiet, calibratedTable(12.5f)},
        {"GainTopCalibrated", {"gain", "30"}, healthy(), Ok, quiet, quiet, calibratedTable(30.0f)},
        {"GainFlat", {"gain", "12", "--flat"}, healthy(), Ok, quiet, quiet, flatTable(12.0f)},
        {"GainLowestFlat",
         {"--flat", "gain", "-10"},
         healthy(),
         Ok,
         quiet,
         quiet,
         flatTable(-10.0f)},
        {"GainNoisyLine", {"gain", "0"}, noisy(), Ok, quiet, quiet, calibratedTable(0.0f)},
        {"GainLateAnswers", {"gain", "6"}, late(300ms), Ok, quiet, quiet, calibratedTable(6.0f)},
        {"GainBadCalibration",
         {"gain", "12"},
         badVersion(),
         CalibrationUnreadable,
         quiet,
         HasSubstr("--flat"),
         {}},
        {"GainFlatBadCalibration",
         {"gain", "12", "--flat"},
         badVersion(),
         Ok,
         quiet,
         quiet,
         flatTable(12.0f)},
        {"GainNoArray",
         {"gain", "12"},
         withoutArray(),
         ArrayAbsent,
         quiet,
         HasSubstr("array absent"),
         {}},
        {"GainSilentBox", {"gain", "12"}, mute(), BoxSilent, quiet, HasSubstr("box silent"), {}},
        {"GainBoxHangsBeforeTable",
         {"gain", "12"},
         hangsAfterStartUp(),
         BoxSilent,
         quiet,
         HasSubstr("box silent"),
         {}},
        {"GainTableAnswerLost",
         {"gain", "12"},
         losesTableAnswer(),
         BoxSilent,
         quiet,
         HasSubstr("box silent"),
         calibratedTable(12.0f)},
        {"GainNoBox",
         {"gain", "12"},
         std::nullopt,
         BoxNotFound,
         quiet,
         HasSubstr("box not found"),
         {}},

        // mute
        {"Mute", {"mute"}, healthy(), Ok, quiet, quiet, std::vector<int>(32, 0)},
        {"MuteBadCalibration", {"mute"}, badFormat(), Ok, quiet, quiet, std::vector<int>(32, 0)},
        {"MuteNoArray",
         {"mute"},
         withoutArray(),
         ArrayAbsent,
         quiet,
         HasSubstr("array absent"),
         {}},
        {"MuteSilentBox", {"mute"}, mute(), BoxSilent, quiet, HasSubstr("box silent"), {}},

        // the command line itself: nothing reaches the box
        {"Help",
         {"--help"},
         healthy(),
         Ok,
         AllOf(StartsWith("usage: "), HasSubstr("exit status")),
         quiet,
         {},
         true},
        {"HelpWinsOverCommand",
         {"gain", "99", "-h"},
         healthy(),
         Ok,
         StartsWith("usage: "),
         quiet,
         {},
         true},
        {"Version", {"--version"}, healthy(), Ok, Eq("zelphgain-cli 1.2.0\n"), quiet, {}, true},
        {"NoCommand", {}, healthy(), UsageError, quiet, usage, {}, true},
        {"UnknownCommand",
         {"louder"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("\"louder\""),
         {},
         true},
        {"UnknownOption",
         {"status", "--loud"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("--loud"),
         {},
         true},
        {"GainAboveRange",
         {"gain", "30.5"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("between -10 and 30"),
         {},
         true},
        {"GainBelowRange",
         {"gain", "-10.5"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("between -10 and 30"),
         {},
         true},
        {"GainNotANumber",
         {"gain", "loud"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("number of dB"),
         {},
         true},
        {"GainNotANumberNan",
         {"gain", "nan"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("number of dB"),
         {},
         true},
        {"GainHex",
         {"gain", "0x10"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("number of dB"),
         {},
         true},
        {"GainBetweenSteps",
         {"gain", "12.3"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("steps of 0.5"),
         {},
         true},
        {"GainWithoutValue",
         {"gain"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("needs a value"),
         {},
         true},
        {"GainTwoValues",
         {"gain", "1", "2"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("one value"),
         {},
         true},
        {"FlatWithStatus",
         {"status", "--flat"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("--flat"),
         {},
         true},
        {"JsonWithGain",
         {"gain", "1", "--json"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("--json"),
         {},
         true},
        {"MuteWithValue",
         {"mute", "3"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("no value"),
         {},
         true},
        {"TimeoutZero",
         {"status", "--timeout", "0"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("--timeout"),
         {},
         true},
        {"TimeoutNotANumber",
         {"status", "--timeout=soon"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("\"soon\""),
         {},
         true},
        {"TimeoutWithoutValue",
         {"status", "--timeout"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("needs a value"),
         {},
         true},
        {"PortWithoutValue",
         {"status", "--port"},
         healthy(),
         UsageError,
         quiet,
         HasSubstr("needs a value"),
         {},
         true},
    };
}

// Each row of cases() becomes one instance of this test.
class Command : public testing::TestWithParam<Case> {};

TEST_P(Command, PrintsAndExitsAsTheBoxAllows) {
    const Case& c = GetParam();
    std::unique_ptr<emulated_box::box_t> box;
    std::unique_ptr<emulated_box::port_attachment_t> attachment;
    // The attachment is built from the box and declared after it, so it is destroyed first.
    if (c.box) {
        box = std::make_unique<emulated_box::box_t>(*c.box);
        attachment = std::make_unique<emulated_box::port_attachment_t>(*box, c.attachedAs);
    }

    std::ostringstream out;
    std::ostringstream err;
    // The control thread says on standard error which ports it found.
    testing::internal::CaptureStderr();
    const int exitCode = runCli(c.args, out, err);
    // The captured text is appended after whatever runCli wrote to `err`, and both are matched
    // together.
    err << testing::internal::GetCapturedStderr();

    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_THAT(out.str(), c.out);
    EXPECT_THAT(err.str(), c.err);
    // The gain table is checked for every row that has a box, so an empty expected table means
    // nothing was written.
    if (box) {
        EXPECT_EQ(box->gain_table(), c.gainTable);
        // Only the nothingSent rows require that the box received no message at all.
        if (c.nothingSent) {
            EXPECT_EQ(box->received_count(), 0u);
        }
    }
}

// Row names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AgainstTheEmulatedBox, Command, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
