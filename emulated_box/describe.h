#pragma once

#include "emulated_box/received.h"

#include <string>

namespace emulated_box {

// One line, without a line end, saying what a message that reached the box
// was, for people and for scripts alike:
//   "gain table 32 × 219 (12.0 dB)"       every capsule the same code
//   "gain table 219 221 ... (11.5 to 13.0 dB)"  codes that differ, capsule 0 first
//   "aux table 32 × 0"                    the auxiliary table, codes only
//   "set-up 000001FE", "read box status", "read calibration at 32",
// and a generic form for anything else. A code is 0 to 255 in 0.5 dB steps
// from -97.5 dB; "??" marks a code that is not two hex digits (no decibels
// are given then).
[[nodiscard]] std::string describe(const received_t& message);

} // namespace emulated_box
