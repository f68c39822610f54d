#include "emulated_box/describe.h"

#include "control/mscp.h"
#include "emulated_box/emulated_box.h"

#include <cstdio>

namespace emulated_box {

namespace {

std::string hex(std::uint32_t value, int digits) {
    char text[9];
    (void)std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Codes as decimal numbers, one per two characters; a character pair that is
// not two hex digits shows as "??".
std::string codes(const std::string& payload) {
    std::string text;
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
        const int high = mscp_hex_value(static_cast<std::uint8_t>(payload[i]));
        const int low = mscp_hex_value(static_cast<std::uint8_t>(payload[i + 1]));
        if (!text.empty()) {
            text += ' ';
        }
        text += high < 0 || low < 0 ? std::string("??") : std::to_string(high * 16 + low);
    }
    if (payload.size() % 2 != 0) {
        text += text.empty() ? "?" : " ?";
    }
    return text;
}

// Payload bytes as text, with anything unprintable as a hex escape.
std::string printable(const std::string& payload) {
    std::string text;
    for (const char c : payload) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escape[5];
            (void)std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            text += escape;
        }
    }
    return text;
}

} // namespace

std::string describe(const received_t& message) {
    if (!message.valid) {
        return "not an MSCP message, " + std::to_string(message.bytes.size()) + " bytes";
    }
    const std::uint32_t address = message.address;
    if (message.type == mscp_type_ch) {
        if (address == addr_gain_table) {
            return "gain table " + codes(message.payload);
        }
        if (address == addr_aux_table) {
            return "aux table " + codes(message.payload);
        }
        if (address == addr_array_setup) {
            return "set-up " + printable(message.payload);
        }
    }
    if (message.type == mscp_type_rq) {
        if (address == addr_box_status) {
            return "read box status";
        }
        if (address == addr_box_state) {
            return "read box state";
        }
        if (address == addr_array_presence) {
            return "read array presence";
        }
        if ((address & 0xFFFF0000) == addr_calibration) {
            return "read calibration at " + std::to_string(address & 0xFFFF);
        }
    }
    return message.command + " " + hex(address, 8) + " to node " +
           hex(static_cast<std::uint32_t>(message.destination), 2) + " payload \"" +
           printable(message.payload) + "\"";
}

} // namespace emulated_box
