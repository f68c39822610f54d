#pragma once

#include "control/box_port_match.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What the command line asks zelphgain-cli to do.
struct CliOptions {
    enum class Command { Status, Gain, Mute, Calibration, Help, Version };

    Command command = Command::Help;
    float gainDb = 0.0f;
    bool flat = false;
    bool json = false;
    std::string portName = box_port::default_name;
    std::chrono::milliseconds timeout{10000};
};

// The options, or the reason they make no sense (a usage error).
struct ParsedCommandLine {
    std::optional<CliOptions> options;
    std::string error;
};

// The gains the array's strip offers, in dB, and its step.
constexpr double MinGainDb = -10.0;
constexpr double MaxGainDb = 30.0;
constexpr double GainStepDb = 0.5;

// `args` without the program's name.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help, exit codes included.
[[nodiscard]] std::string usageText();
