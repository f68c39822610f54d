#pragma once

#include <cstdint>
#include <vector>

namespace emulated_box {

using message_bytes_t = std::vector<std::uint8_t>;

// Two system-exclusive messages that are not MSCP: a universal identity reply
// and a block of 108 bytes, the size of an MSCP message, with no MSCP inside.
[[nodiscard]] std::vector<message_bytes_t> foreign_sysex_messages();

// A note-on, a control change, active sensing and a timing clock.
[[nodiscard]] std::vector<message_bytes_t> short_messages();

// Stray bytes: data bytes that follow an ended system-exclusive message, an
// end byte with no start, undefined status bytes with data after them. A
// receiver that follows MIDI is back to idle after them.
[[nodiscard]] message_bytes_t garbage_bytes();

} // namespace emulated_box
