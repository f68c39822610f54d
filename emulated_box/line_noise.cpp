/*
 * Produces the byte runs that take() puts on the line ahead of an answer: foreign system-exclusive
 * messages, channel and real-time short messages, stray bytes, and a copy of a message with
 * real-time bytes spliced into it. Each call returns newly built vectors, so the caller may move
 * from them.
 */
#include "emulated_box/line_noise.h"

#include "control/mscp.h"

namespace emulated_box {

namespace {

constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t sysex_end = 0xF7;
constexpr std::size_t long_block = 300;
constexpr std::uint8_t timing_clock = 0xF8;
constexpr std::uint8_t active_sensing = 0xFE;

// Frames `size` bytes with the start and end bytes and fills the bytes between them with `fill`;
// it is called here only with sizes of several bytes.
message_bytes_t sysex_block(std::size_t size, std::uint8_t fill) {
    message_bytes_t block(size, fill);
    block.front() = sysex_start;
    block.back() = sysex_end;
    return block;
}

} // namespace

std::vector<message_bytes_t> foreign_sysex_messages() {
    // Manufacturer 0x7D is the one reserved for non-commercial use.
    message_bytes_t identity = {sysex_start, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x01,     0x00,
                                0x02,        0x00, 0x01, 0x00, 0x00, 0x00, sysex_end};
    // One foreign block has exactly an MSCP message's size, so a length check alone does not
    // reject it; the other is 300 bytes long.
    return {identity, sysex_block(mscp_message_size, 0x55), sysex_block(long_block, 0x2A)};
}

std::vector<message_bytes_t> short_messages() {
    return {{0x90, 0x3C, 0x40}, {0xB0, 0x07, 0x64}, {0xFE}, {0xF8}};
}

message_bytes_t garbage_bytes() {
    return {0x3A, 0x00, 0x7F, sysex_end, 0xF4, 0x12, 0xFD, 0xF5, 0x00};
}

message_bytes_t with_realtime_inside(const message_bytes_t& message) {
    message_bytes_t bytes = message;
    // Splits at the middle: a 10-byte message gets the two bytes before its original byte 5 and
    // comes back 12 bytes long.
    const std::size_t middle = bytes.size() / 2;
    const std::uint8_t realtime[] = {timing_clock, active_sensing};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(middle), std::begin(realtime),
                 std::end(realtime));
    return bytes;
}

} // namespace emulated_box
