#pragma once

#include "emulated_box/received.h"

// What the programs that run an emulated box print as the array receives it.
namespace array_report {

// One line on standard output per item that reaches the array (set-up,
// auxiliary table, gain table), flushed at once; other messages print nothing.
// A listener of the box.
void report(const emulated_box::received_t& message);

} // namespace array_report
