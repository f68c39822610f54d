#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace emulated_box {

constexpr int capsule_count = 32;

// Per-capsule gain offsets in units of 1/4096 dB, capsule 0 first.
using capsule_offsets_t = std::array<std::uint16_t, capsule_count>;

// The three header bytes of the record; other values make a record the
// program has to reject.
struct calibration_layout_t {
    std::uint8_t format = 1;
    // The block from byte 19 on is length - 3 bytes long.
    std::uint8_t length = 0x44;
    std::uint8_t version = 1;
};

// Record byte positions.
constexpr int record_format_at = 17;
constexpr int record_length_at = 18;
constexpr int record_version_at = 19;
constexpr int record_offsets_at = 20;

// A plausible spread of 0.05 to 0.45 dB.
[[nodiscard]] capsule_offsets_t default_capsule_offsets();

// Bytes 0 to 16 carry a serial text the program does not use; byte 17 the
// format, 18 the length, then a block of length - 3 bytes: the version and the
// offsets, two bytes each, most significant first. A block shorter than that
// cuts the offsets; a longer one is padded with zero bytes.
[[nodiscard]] std::vector<std::uint8_t> make_calibration_record(const capsule_offsets_t& offsets,
                                                                const calibration_layout_t& layout);

// The record of a sound array: default offsets, format 1, length 0x44, version 1.
[[nodiscard]] std::vector<std::uint8_t> default_calibration_record();

} // namespace emulated_box
