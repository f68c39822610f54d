/*
 * Prints a description of each valid CH message addressed to the gain table, the auxiliary table
 * or the array set-up, and ignores everything else.
 */
#include "demo/array_report.h"

#include "emulated_box/describe.h"
#include "emulated_box/emulated_box.h"

#include <cstdio>

namespace array_report {

void report(const emulated_box::received_t& message) {
    if (!message.valid || message.command != "CH") {
        return;
    }
    // Other addresses print nothing, even on a valid CH.
    switch (message.address) {
    case emulated_box::addr_gain_table:
    case emulated_box::addr_aux_table:
    case emulated_box::addr_array_setup:
        std::printf("%s\n", emulated_box::describe(message).c_str());
        std::fflush(stdout);
        break;
    default:
        break;
    }
}

} // namespace array_report
