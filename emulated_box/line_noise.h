#pragma once

#include <cstdint>
#include <vector>

namespace emulated_box {

using message_bytes_t = std::vector<std::uint8_t>;

// System-exclusive messages that are not MSCP: a universal identity reply, a
// block of 108 bytes, the size of an MSCP message, with no MSCP inside, and a
// block of 300 bytes, longer than one receive buffer of the program.
[[nodiscard]] std::vector<message_bytes_t> foreign_sysex_messages();

// A note-on, a control change, active sensing and a timing clock.
[[nodiscard]] std::vector<message_bytes_t> short_messages();

// Stray bytes: data bytes that follow an ended system-exclusive message, an
// end byte with no start, undefined status bytes with data after them. A
// receiver that follows MIDI is back to idle after them.
[[nodiscard]] message_bytes_t garbage_bytes();

// The message with a timing clock and an active-sensing byte put inside it.
[[nodiscard]] message_bytes_t with_realtime_inside(const message_bytes_t& message);

} // namespace emulated_box
