/*
 * Builds the calibration record the box serves: a fixed serial text fills bytes 0 to 16, then the
 * format and length bytes, then a block whose size comes from the length byte and which holds the
 * version followed by each capsule offset as two bytes, high byte first. The default record joins
 * the default offsets with the default layout and comes to 17 + 2 + 65 = 84 bytes.
 */
#include "emulated_box/calibration_record.h"

#include <algorithm>
#include <cstring>

namespace emulated_box {

namespace {

constexpr char serial_text[] = "ZELPH SN 00000042";
// Tying the serial size to the format position makes the format byte land right after the serial;
// the static_assert stops the text and the layout from drifting apart.
constexpr int serial_size = record_format_at;
static_assert(sizeof serial_text - 1 == serial_size, "the serial fills bytes 0 to 16");

// The length counts the three header bytes 17 to 19 of which only the
// version lies inside the block.
constexpr int length_overhead = 3;

} // namespace

capsule_offsets_t default_capsule_offsets() {
    capsule_offsets_t offsets{};
    // Worked values: k = 0 gives 205; k = 1 gives 7 % 11 = 7, so 205 + 164 × 7 = 1353; the largest
    // factor, 10, gives 1845.
    for (int k = 0; k < capsule_count; ++k) {
        // 205 units = 0.05 dB, 164 units = 0.04 dB; the stride 7 mod 11
        // scatters neighbouring capsules.
        offsets[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(205 + 164 * (k * 7 % 11));
    }
    return offsets;
}

std::vector<std::uint8_t> make_calibration_record(const capsule_offsets_t& offsets,
                                                  const calibration_layout_t& layout) {
    // Default length 0x44 = 68 gives a 65-byte block, exactly the version plus 32 × 2 offset
    // bytes; a length below 3 gives an empty block rather than a negative size.
    const int block_size = std::max(0, layout.length - length_overhead);

    std::vector<std::uint8_t> block;
    block.reserve(1 + 2 * capsule_count);
    block.push_back(layout.version);
    for (const std::uint16_t offset : offsets) {
        block.push_back(static_cast<std::uint8_t>(offset >> 8));
        block.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    }
    // Truncates the version and offsets when the block is short, or appends zero bytes when it is
    // long.
    block.resize(static_cast<std::size_t>(block_size), 0);

    std::vector<std::uint8_t> record(serial_text, serial_text + serial_size);
    record.push_back(layout.format);
    record.push_back(layout.length);
    record.insert(record.end(), block.begin(), block.end());
    return record;
}

std::vector<std::uint8_t> default_calibration_record() {
    return make_calibration_record(default_capsule_offsets(), calibration_layout_t{});
}

} // namespace emulated_box
