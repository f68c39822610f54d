#include "emulated_box/describe.h"

#include "control/mscp.h"
#include "emulated_box/emulated_box.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace emulated_box {

namespace {

std::string hex(std::uint32_t value, int digits) {
    char text[9];
    (void)std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The codes of a table payload, one per two characters; -1 for a character
// pair that is not two hex digits or for an odd last character.
std::vector<int> codes(const std::string& payload) {
    std::vector<int> values;
    for (std::size_t i = 0; i < payload.size(); i += 2) {
        if (i + 1 == payload.size()) {
            values.push_back(-1);
            break;
        }
        const int high = mscp_hex_value(static_cast<std::uint8_t>(payload[i]));
        const int low = mscp_hex_value(static_cast<std::uint8_t>(payload[i + 1]));
        values.push_back(high < 0 || low < 0 ? -1 : high * 16 + low);
    }
    return values;
}

// The gain a code stands for: 0.5 dB steps from -97.5 dB.
std::string decibels(int code) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "%.1f", static_cast<double>(code) * 0.5 - 97.5);
    return text;
}

// "32 × 219" when every code is the same, else every code in capsule order;
// unreadable codes show as "??", an odd last character as "?". Gains get
// their decibels: "(12.0 dB)", or "(11.5 to 13.0 dB)" for a calibrated table.
std::string table(const std::string& payload, bool gains) {
    const std::vector<int> values = codes(payload);
    if (values.empty()) {
        return "empty";
    }
    const bool readable = std::find(values.begin(), values.end(), -1) == values.end();
    const bool uniform =
        std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end();
    std::string text;
    if (uniform && readable) {
        text = std::to_string(values.size()) + " × " + std::to_string(values.front());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) {
                text += ' ';
            }
            const bool odd_end = i + 1 == values.size() && payload.size() % 2 != 0;
            text += values[i] >= 0 ? std::to_string(values[i]) : odd_end ? "?" : "??";
        }
    }
    if (!gains || !readable) {
        return text;
    }
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    if (*lowest == *highest) {
        return text + " (" + decibels(*lowest) + " dB)";
    }
    return text + " (" + decibels(*lowest) + " to " + decibels(*highest) + " dB)";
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
            return "gain table " + table(message.payload, true);
        }
        if (address == addr_aux_table) {
            return "aux table " + table(message.payload, false);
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
