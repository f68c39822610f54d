/*
 * Builds, checks and reads MSCP messages: fixed-size SysEx frames whose fields are upper-case hex
 * at fixed offsets, each field preceded by a '|' separator. mscp_build writes every field of one
 * frame into a zeroed buffer. mscp_check_header looks only at the first bytes and at the last byte
 * of `size`, and mscp_check_message checks every separator and field of a full frame. The getters
 * read their fields without any check, so incoming data should pass both checks before they are
 * called.
 */
#include "control/mscp.h"

#include <cstring>

namespace {

// Field offsets, shared by the builder, the checks and the readers.
constexpr int at_start = 0;
// Each separator sits one byte before its field: version 6..7, source 9..10, destination 12..13,
// command 15..16, id 18..25, address 27..34, length 36..37, payload 39..102 (64 bytes), trailer
// 103..106, end 107.
constexpr int at_magic = 1;
constexpr int at_version = 6;
constexpr int at_source = 9;
constexpr int at_destination = 12;
constexpr int at_command = 15;
constexpr int at_id = 18;
constexpr int at_address = 27;
constexpr int at_length = 36;
constexpr int at_payload = 39;
constexpr int at_trailer = 103;
constexpr int at_end = 107;

// The header check may look at these first bytes only.
constexpr int header_size = 8;

constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t sysex_end = 0xF7;
constexpr std::uint8_t separator = '|';
constexpr char magic[] = "MSCP";
constexpr char digits[] = "0123456789ABCDEF";

// Command codes indexed by type number; index 0 is no code.
constexpr char command_codes[][3] = {"", "RQ", "RS", "CH", "CF", "ER", "AL"};
// The number of rows in command_codes, so types 1 to 6 are the valid ones.
constexpr int type_count = 7;

// Uses the protocol's upper-case rule, so "0a" is not hex here.
bool is_hex(const std::uint8_t* p, int count) {
    for (int i = 0; i < count; ++i) {
        if (mscp_hex_value(p[i]) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int mscp_hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Upper case only: "a".."f" are not digits of this protocol.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The first character is the high digit, so "3F" gives 0x3F.
std::uint8_t mscp_get_hex2(const std::uint8_t* p) {
    const unsigned high = static_cast<unsigned>(mscp_hex_value(p[0]));
    const unsigned low = static_cast<unsigned>(mscp_hex_value(p[1]));
    return static_cast<std::uint8_t>((high << 4) | low);
}

// Eight digits, most significant first: "00090000" gives 0x90000.
std::uint32_t mscp_get_hex8(const std::uint8_t* p) {
    std::uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 4) + static_cast<std::uint32_t>(mscp_hex_value(p[i]));
    }
    return value;
}

// Only the low eight bits are written: 0x1FE comes out as "FE".
void mscp_put_hex2(std::uint8_t* dest, unsigned value) {
    dest[0] = static_cast<std::uint8_t>(digits[(value >> 4) & 0xF]);
    dest[1] = static_cast<std::uint8_t>(digits[value & 0xF]);
}

// Fills from the right, so 0x90000 is written as "00090000", with leading zeros.
void mscp_put_hex8(std::uint8_t* dest, std::uint32_t value) {
    for (int i = 7; i >= 0; --i) {
        dest[i] = static_cast<std::uint8_t>(digits[value & 0xF]);
        value >>= 4;
    }
}

// Results: -1 for an overlong payload before anything is written; -3 for a bad type once the
// fields up to the command separator are written; 0 on success. The zero fill leaves the trailer
// at 0, as mscp_check_message requires.
int mscp_build(std::uint8_t* msg, int source, int destination, int type, std::uint32_t id,
               std::uint32_t address, const void* payload, std::uint8_t length) {
    if (length > mscp_max_payload) {
        return -1;
    }
    std::memset(msg, 0, mscp_message_size);
    msg[at_start] = sysex_start;
    std::memcpy(msg + at_magic, magic, 4);
    msg[at_version - 1] = separator;
    mscp_put_hex2(msg + at_version, 1);
    msg[at_source - 1] = separator;
    mscp_put_hex2(msg + at_source, static_cast<unsigned>(source) & 0xFF);
    msg[at_destination - 1] = separator;
    mscp_put_hex2(msg + at_destination, static_cast<unsigned>(destination) & 0xFF);
    msg[at_command - 1] = separator;

    // The type is masked to its low byte first, so 0x104 is taken as 4, "CF".
    const int code = type & 0xFF;
    if (code < mscp_type_rq || code >= type_count) {
        return -3;
    }
    std::memcpy(msg + at_command, command_codes[code], 2);
    msg[at_id - 1] = separator;
    mscp_put_hex8(msg + at_id, id);
    msg[at_address - 1] = separator;
    mscp_put_hex8(msg + at_address, address);
    msg[at_length - 1] = separator;
    mscp_put_hex2(msg + at_length, length);
    msg[at_payload - 1] = separator;
    // A null payload with a length keeps the stated length over a zero area.
    if (length != 0 && payload != nullptr) {
        std::memcpy(msg + at_payload, payload, length);
    }
    msg[at_end] = sysex_end;
    return 0;
}

// Returns the first failing step as -1 to -6, or 0.
int mscp_check_header(const std::uint8_t* msg, int size) {
    // Sizes come from outside: nothing at or beyond `size` is read.
    if (size < header_size) {
        return -1;
    }
    if (msg[at_start] != sysex_start) {
        return -2;
    }
    if (std::memcmp(msg + at_magic, magic, 4) != 0) {
        return -3;
    }
    if (msg[at_version - 1] != separator) {
        return -4;
    }
    // Any version passes as long as it is written in digits.
    if (!is_hex(msg + at_version, 2)) {
        return -5;
    }
    // The end marker is looked for at the last byte of `size`, not at its fixed offset, which lets
    // a frame of any length pass this check.
    if (msg[size - 1] != sysex_end) {
        return -6;
    }
    return 0;
}

// Returns the first failing field as -1 to -17, in frame order, or 0.
int mscp_check_message(const std::uint8_t* msg, int size) {
    if (size < mscp_message_size) {
        return -1;
    }
    if (msg[at_source - 1] != separator) {
        return -2;
    }
    if (!is_hex(msg + at_source, 2)) {
        return -3;
    }
    if (msg[at_destination - 1] != separator) {
        return -4;
    }
    if (!is_hex(msg + at_destination, 2)) {
        return -5;
    }
    if (msg[at_command - 1] != separator) {
        return -6;
    }
    if (mscp_get_type(msg) == mscp_type_unknown) {
        return -7;
    }
    if (msg[at_id - 1] != separator) {
        return -8;
    }
    if (!is_hex(msg + at_id, 8)) {
        return -9;
    }
    if (msg[at_address - 1] != separator) {
        return -10;
    }
    if (!is_hex(msg + at_address, 8)) {
        return -11;
    }
    if (msg[at_length - 1] != separator) {
        return -12;
    }
    if (!is_hex(msg + at_length, 2)) {
        return -13;
    }
    if (mscp_get_length(msg) > mscp_max_payload) {
        return -14;
    }
    if (msg[at_payload - 1] != separator) {
        return -15;
    }
    // Only the first trailer byte is looked at; 104..106 pass unseen.
    if (msg[at_trailer] != 0) {
        return -16;
    }
    if (msg[at_end] != sysex_end) {
        return -17;
    }
    return 0;
}

// The search starts at mscp_type_rq, so the empty code at index 0 is never matched.
int mscp_get_type(const std::uint8_t* msg) {
    for (int type = mscp_type_rq; type < type_count; ++type) {
        if (msg[at_command] == command_codes[type][0] &&
            msg[at_command + 1] == command_codes[type][1]) {
            return type;
        }
    }
    return mscp_type_unknown;
}

std::uint32_t mscp_get_id(const std::uint8_t* msg) {
    return mscp_get_hex8(msg + at_id);
}

std::uint32_t mscp_get_address(const std::uint8_t* msg) {
    return mscp_get_hex8(msg + at_address);
}

std::uint8_t mscp_get_length(const std::uint8_t* msg) {
    return mscp_get_hex2(msg + at_length);
}

// With `dest` the payload is copied without a terminator; the caller uses mscp_get_length to know
// how much of it is valid.
const std::uint8_t* mscp_get_payload(const std::uint8_t* msg, std::uint8_t* dest) {
    if (dest == nullptr) {
        return msg + at_payload;
    }
    // A validated length never exceeds the area; the cap keeps a caller that
    // skipped the checks inside the 108 bytes and inside a 64-byte buffer.
    int length = mscp_get_length(msg);
    if (length > mscp_max_payload) {
        length = mscp_max_payload;
    }
    std::memcpy(dest, msg + at_payload, static_cast<std::size_t>(length));
    return dest;
}
