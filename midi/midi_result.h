#pragma once

// Result codes of the MIDI library. 0 is success; every failure is negative.
namespace midi_result {
constexpr int ok = 0;
constexpr int already_open = -1;
constexpr int not_open = -2;
constexpr int open_refused = -3;
constexpr int already_started = -4;
constexpr int not_started = -5;
constexpr int start_refused = -6;
constexpr int message_refused = -7;
constexpr int not_ready = -8;
constexpr int sysex_too_long = -9;
constexpr int sysex_unframed = -10;
constexpr int bytes_too_long = -11;
constexpr int pool_empty = -12;
constexpr int bad_byte = -16;
} // namespace midi_result
