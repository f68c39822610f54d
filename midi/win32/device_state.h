#pragma once

#include "midi/midi_result.h"

// What a device's calls ask of its state: a device is closed, open, or open
// and started. Each gives ok or the device's refusal.
namespace device_state {

// For start(): not_open or already_started.
[[nodiscard]] inline int check_can_start(bool open, bool started) {
    if (!open) {
        return midi_result::not_open;
    }
    return started ? midi_result::already_started : midi_result::ok;
}

// For stop() and for moving messages: not_open or not_started.
[[nodiscard]] inline int check_started(bool open, bool started) {
    if (!open) {
        return midi_result::not_open;
    }
    return started ? midi_result::ok : midi_result::not_started;
}

} // namespace device_state
