#pragma once

#include "emulated_box/behaviour.h"

#include <optional>
#include <string>

// The options that make the emulated box misbehave, shared by the programs
// that run one: the in-process demo and the box on the ALSA sequencer.
namespace box_options {

// Their lines for a program's --help, "  --name VALUE   what it does\n" each,
// --help included.
extern const char* const Lines;

struct Options {
    emulated_box::behaviour_t behaviour;
    bool help = false;
    std::optional<std::string> error;
};

// Takes these options and --help out of argv; the other arguments stay, in
// their order, for the program (Qt's, for the demo). An unknown option
// starting with "--" is an error.
Options takeOptions(int& argc, char** argv);

} // namespace box_options
