#pragma once

#include "emulated_box/received.h"

#include <string>

namespace emulated_box {

// One line, without a line end, saying what a message that reached the box
// was: "gain table 219 219 ...", "set-up 000001FE", "read calibration at 32",
// a generic form for anything else.
[[nodiscard]] std::string describe(const received_t& message);

} // namespace emulated_box
