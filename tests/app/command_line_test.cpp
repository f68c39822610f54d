// The program's command line as a user meets it: help and version where no
// display can be opened, usage errors, Qt's own options, and the port name
// that --port makes it look for.
#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Finished {
    std::optional<int> code;
    bool said = false;              // a line held the expected text
    std::vector<std::string> lines; // standard output and standard error
};

bool contains(const std::string& line, const std::string& text) {
    return line.find(text) != std::string::npos;
}

// Runs zelphgain with no display at all: help, version and usage errors
// need none; Qt's own "-platform offscreen" stands in for one otherwise.
Finished zelphgain(const std::vector<std::string>& arguments, const std::string& expected,
                   const std::string& platform = "xcb") {
    std::vector<std::string> argv{ZG_BIN_DIR "/zelphgain"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess program(argv,
                         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=" + platform,
                          "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR},
                         true);
    Finished run;
    // The output is read on another thread: wait for the line itself, not
    // only for the exit.
    run.said =
        program.waitForLine([&](const std::string& line) { return contains(line, expected); }, 30s)
            .has_value();
    run.code = program.waitForExit(30s);
    run.lines = program.output();
    return run;
}

std::string joined(const Finished& run) {
    std::string text;
    for (const std::string& line : run.lines) {
        text += line + "\n";
    }
    return text;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected;
    } rows[] = {
        {"version", {"--version"}, "zelphgain 1.2.0"},
        {"short_version", {"-v"}, "zelphgain 1.2.0"},
        {"help", {"--help"}, "--port <name>"},
        {"short_help", {"-h"}, "Qt's own options"},
        {"help_among_other_options", {"-platform", "xcb", "--help"}, "--version"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Finished run = zelphgain(row.arguments, row.expected);
        EXPECT_EQ(run.code, 0) << joined(run);
        EXPECT_TRUE(run.said) << joined(run);
    }
}

TEST(CommandLine, UsageErrorsEndWithCodeTwo) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected;
    } rows[] = {
        {"unknown_option", {"--no-such-option"}, "zelphgain: Unknown option 'no-such-option'."},
        {"argument", {"extra"}, "zelphgain: unexpected argument extra"},
        {"port_without_name", {"--port"}, "zelphgain: Missing value after '--port'."},
        {"empty_port_name", {"--port="}, "zelphgain: --port needs a name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Finished run = zelphgain(row.arguments, row.expected, "offscreen");
        EXPECT_EQ(run.code, 2) << joined(run);
        EXPECT_TRUE(run.said) << joined(run);
    }
}

// With no display named anywhere the program says so and ends, instead of
// Qt's abort about platform plugins; anything that names one is Qt's to try.
TEST(CommandLine, NoDisplayIsSaidPlainly) {
    std::vector<std::string> argv{ZG_BIN_DIR "/zelphgain"};
    ChildProcess program(argv,
                         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_SESSION_TYPE=",
                          "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR},
                         true);
    const auto line =
        program.waitForLine([](const std::string& l) { return contains(l, "no display"); }, 30s);
    ASSERT_TRUE(line.has_value()) << "nothing said about the display";
    EXPECT_EQ(program.output()[*line],
              "zelphgain: no display to show the window on (DISPLAY is not set); zelphgain-cli "
              "sets the gain from a terminal");
    EXPECT_EQ(program.waitForExit(30s), 1);
}

// With no box the window shows the connection-lost box and waits; standard
// error has already said what was looked for and what there is.
TEST(CommandLine, MissingBoxIsDescribedWithTheNameLookedFor) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected;
    } rows[] = {
        {"default_name",
         {},
         "zelphgain: no MIDI output port named \"TCAT Dice EVM Platform\" or "
         "\"TCAT Dice EVM Platform MIDI <n>\"; output ports found: none"},
        {"port_option",
         {"--port", "Studio Box"},
         "zelphgain: no MIDI output port named \"Studio Box\" or \"Studio Box MIDI <n>\"; "
         "output ports found: none"},
        {"port_option_and_qt_style",
         {"-style", "fusion", "--port=Studio Box"},
         "zelphgain: no MIDI output port named \"Studio Box\" or \"Studio Box MIDI <n>\"; "
         "output ports found: none"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv{ZG_BIN_DIR "/zelphgain", "-platform", "offscreen"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        ChildProcess program(
            argv, {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR}, true);
        const auto line =
            program.waitForLine([](const std::string& l) { return contains(l, "no MIDI"); }, 30s);
        ASSERT_TRUE(line.has_value()) << "nothing said about the ports";
        EXPECT_EQ(program.output()[*line], row.expected);
        EXPECT_FALSE(program.waitForExit(0ms).has_value()) << "the window did not stay";
    }
}

} // namespace
