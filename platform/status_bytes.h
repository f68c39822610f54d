#pragma once

#include <cstdint>

// How many data bytes follow a MIDI status byte, for the platform's own
// byte handling (the layer's input and output, the ALSA event encoder).
namespace status_bytes {

// 1 or 2 for channel messages, time code, song position and song select; 0
// for the one-byte messages (tune request and the real-time bytes); -1 where
// the byte starts no message of its own: 0xF0 and 0xF7, which frame SysEx,
// and the undefined 0xF4 and 0xF5.
constexpr int data_bytes_after(std::uint8_t status) {
    if (status < 0xF0) {
        const int high = status & 0xF0;
        return high == 0xC0 || high == 0xD0 ? 1 : 2;
    }
    switch (status) {
    case 0xF1: // time code
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    case 0xF0:
    case 0xF4:
    case 0xF5:
    case 0xF7:
        return -1;
    default: // 0xF6 tune request, 0xF8 and above real time
        return 0;
    }
}

} // namespace status_bytes
