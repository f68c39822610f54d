#include "box_program/message_assembler.h"

void message_assembler_t::add(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::uint8_t first = data[0];
    if (first == 0xF0 || (in_sysex && first < 0x80) || (in_sysex && first == 0xF7)) {
        if (first == 0xF0) {
            sysex.clear(); // a SysEx never closed is dropped
            in_sysex = true;
        }
        sysex.insert(sysex.end(), data, data + size);
        if (sysex.size() > longest_sysex) {
            sysex.clear();
            in_sysex = false;
        } else if (sysex.back() == 0xF7) {
            take(sysex.data(), sysex.size());
            sysex.clear();
            in_sysex = false;
        }
        return;
    }
    if (first < 0x80) {
        return; // the rest of a SysEx whose start was dropped
    }
    if (first < 0xF8 && in_sysex) {
        // A status byte cuts the SysEx short: the box sees what came.
        take(sysex.data(), sysex.size());
        sysex.clear();
        in_sysex = false;
    }
    take(data, size);
}
