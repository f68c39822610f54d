#include "midi/midi_status_scan.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using finder_t = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*);

struct finder_case {
    const char* name;
    finder_t find;
};

// Every length up to a few vectors, with no status byte and with one at each
// place, behind a second one: the first must be found, never a later one,
// and nothing outside the range may count. The word-at-a-time search is
// what machines without SSE2 run, so it is held to the same rows.
TEST(midi_status_scan, finds_the_first_status_byte_at_every_place_and_length) {
    const finder_case finders[] = {{"best available", find_status_byte},
                                   {"word at a time", find_status_byte_by_words}};
    for (const finder_case& finder : finders) {
        SCOPED_TRACE(finder.name);
        for (int length = 0; length <= 70; ++length) {
            for (int first = 0; first <= length; ++first) {
                // Status bytes just outside the range on both sides.
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) + 2, 0x7F);
                bytes.front() = 0xF8;
                bytes.back() = 0x90;
                std::uint8_t* const from = bytes.data() + 1;
                if (first < length) {
                    from[first] = static_cast<std::uint8_t>(0x80 + first);
                    for (int later = first + 1; later < length; later += 3) {
                        from[later] = 0xF7;
                    }
                }
                SCOPED_TRACE(testing::Message() << "length " << length << ", status at " << first);
                EXPECT_EQ(finder.find(from, from + length) - from, first);
            }
        }
    }
}

} // namespace
