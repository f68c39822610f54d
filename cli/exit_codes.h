#pragma once

// What zelphgain-cli's exit status tells a script. Each cause has its own
// code; --help and the man page list them.
namespace cli_exit {

constexpr int Ok = 0;
// A message could not leave the program (no free record, the port refused it).
constexpr int SendFailed = 1;
// An unknown command or option, a missing or malformed value, a gain out of range.
constexpr int UsageError = 2;
// No MIDI port pair of the box's name, or its ports could not be opened.
constexpr int BoxNotFound = 3;
// The ports are there but the box left a message unanswered, or the time ran out.
constexpr int BoxSilent = 4;
// The box answers but reports no microphone array behind it.
constexpr int ArrayAbsent = 5;
// The array's calibration record could not be read or failed its checks.
constexpr int CalibrationUnreadable = 6;

} // namespace cli_exit
