#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZG_MIDI_SCAN_SSE2 1
#endif

// The first byte in [from, end) with its high bit set (a status byte), or
// end. A SysEx body is a run of data bytes, so this is how far it goes: a
// vector at a time where SSE2 is there (always on x86-64), else a word at a
// time. A last block shorter than a vector or word is read as the block that
// ends at `end`, overlapping bytes already known to be data, so the bytes
// are never looked at one by one unless the whole range is shorter than a
// word.
namespace midi_status_scan_detail {

constexpr std::uint64_t high_bits = 0x8080808080808080u;

// Index of the first byte of an 8-byte block with its high bit set; the
// block has one.
inline int first_status_in_word(const std::uint8_t* block) {
    int i = 0;
    while (block[i] < 0x80) {
        ++i;
    }
    return i;
}

inline bool word_has_status(const std::uint8_t* block) {
    std::uint64_t word;
    std::memcpy(&word, block, sizeof word);
    return (word & high_bits) != 0;
}

#if defined(ZG_MIDI_SCAN_SSE2)
// A mask with one bit per byte of the 16 at `block`: its high bit.
inline unsigned vector_status_bits(const std::uint8_t* block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

inline int lowest_set_bit(unsigned bits) {
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    int n = 0;
    while ((bits & 1u) == 0) {
        bits >>= 1;
        ++n;
    }
    return n;
#endif
}
#endif

} // namespace midi_status_scan_detail

// The word-at-a-time search, also the tail of the vector one.
inline const std::uint8_t* find_status_byte_by_words(const std::uint8_t* from,
                                                     const std::uint8_t* end) {
    namespace d = midi_status_scan_detail;
    const std::uint8_t* p = from;
    if (end - p >= 8) {
        for (; end - p >= 8; p += 8) {
            if (d::word_has_status(p)) {
                return p + d::first_status_in_word(p);
            }
        }
        if (p < end && d::word_has_status(end - 8)) {
            return end - 8 + d::first_status_in_word(end - 8);
        }
        return end;
    }
    while (p < end && *p < 0x80) {
        ++p;
    }
    return p;
}

inline const std::uint8_t* find_status_byte(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(ZG_MIDI_SCAN_SSE2)
    namespace d = midi_status_scan_detail;
    if (end - from >= 16) {
        const std::uint8_t* p = from;
        for (; end - p >= 16; p += 16) {
            if (const unsigned bits = d::vector_status_bits(p)) {
                return p + d::lowest_set_bit(bits);
            }
        }
        if (p < end) {
            if (const unsigned bits = d::vector_status_bits(end - 16)) {
                return end - 16 + d::lowest_set_bit(bits);
            }
        }
        return end;
    }
#endif
    return find_status_byte_by_words(from, end);
}
