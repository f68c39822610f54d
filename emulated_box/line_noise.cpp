#include "emulated_box/line_noise.h"

namespace emulated_box {

namespace {

constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t sysex_end = 0xF7;
constexpr std::size_t mscp_sized_block = 108;

} // namespace

std::vector<message_bytes_t> foreign_sysex_messages() {
    // Manufacturer 0x7D is the one reserved for non-commercial use.
    message_bytes_t identity = {sysex_start, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x01,     0x00,
                                0x02,        0x00, 0x01, 0x00, 0x00, 0x00, sysex_end};
    message_bytes_t block(mscp_sized_block, 0x55);
    block.front() = sysex_start;
    block.back() = sysex_end;
    return {identity, block};
}

std::vector<message_bytes_t> short_messages() {
    return {{0x90, 0x3C, 0x40}, {0xB0, 0x07, 0x64}, {0xFE}, {0xF8}};
}

message_bytes_t garbage_bytes() {
    return {0x3A, 0x00, 0x7F, sysex_end, 0xF4, 0x12, 0xFD, 0xF5, 0x00};
}

} // namespace emulated_box
