#pragma once

#include "emulated_box/calibration_record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace emulated_box {

// What the box puts on the line before each answer it gives, in this order,
// as a faulty box or a shared line would.
struct line_noise_t {
    // System-exclusive messages that are not MSCP.
    bool foreign_sysex = false;
    // Channel and real-time messages.
    bool short_messages = false;
    // Bytes that make no message of their own.
    bool garbage = false;
    // The answer itself with a non-zero trailer byte, which fails the checks.
    bool damaged_copy = false;
    // A timing clock and an active-sensing byte inside the answer, which a
    // MIDI receiver passes on at once and takes out of the message.
    bool realtime_inside = false;
};

// How the box and the array behave. The defaults are a healthy box with a
// present, calibrated array that answers at once.
struct behaviour_t {
    // The values the box reports, as 8 hex digits each.
    std::uint32_t box_status = 1;
    std::uint32_t box_state = 1;
    // 0: no array behind the box; its addresses are then answered with "ER"
    // and nothing sent to them is kept.
    std::uint32_t array_present = 1;

    // The calibration record in the array's memory.
    std::vector<std::uint8_t> calibration = default_calibration_record();
    // Record bytes per answered piece, 0 to 32 (values outside are clamped);
    // fewer than 32 give short pieces.
    int piece_bytes = 32;
    // Cuts the last hex character off every piece that has one.
    bool odd_pieces = false;

    // Type number (1 to 6; any other gives no answers) used for every answer
    // when set. Unset: "RS" to a
    // read, "CF" to a write, "ER" to an address the box does not know or a
    // write it cannot take.
    std::optional<int> answer_type;
    // Every answer leaves this much later, from the box's own thread. Answers
    // keep their order as long as the delay stays the same.
    std::chrono::milliseconds answer_delay{0};
    // Every n-th answer is lost (n = 1 loses them all); 0 loses none.
    int drop_every = 0;
    // The box hangs after taking this many MSCP messages: it still logs what
    // reaches it but neither answers nor keeps anything. 0 never answers.
    std::optional<std::size_t> silent_after_messages;
    // The box hangs once this much time has passed since the first MSCP
    // message reached it; that message itself is answered unless this is 0.
    std::optional<std::chrono::milliseconds> silent_after_time;

    line_noise_t noise;
};

} // namespace emulated_box
