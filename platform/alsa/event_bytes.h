#pragma once

#include <alsa/asoundlib.h>
#include <cstddef>
#include <cstdint>

// Sequencer events back into the MIDI bytes they stand for.
namespace alsa_seq {

// Room for the longest message a non-SysEx event stands for: a 14-bit
// parameter number and value make four controller messages.
struct short_bytes_t {
    std::uint8_t data[12];
};

struct bytes_view_t {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The bytes of one event: a channel, system common or real-time message
// (written into `scratch`), or a SysEx event's own bytes, which may be only a
// piece of one SysEx message. Empty for an event that is no MIDI message
// (announcements, queue control, a value out of MIDI's range).
[[nodiscard]] bytes_view_t event_bytes(const snd_seq_event_t& event, short_bytes_t& scratch);

} // namespace alsa_seq
