/*
 * Checks that message_assembler_t turns sequencer event payloads into whole MIDI messages for its
 * callback. Each parameter row feeds its events one by one to add() and compares every message the
 * callback receives, in order, with the expected list. The rows cover short and empty events,
 * SysEx split over events, real-time bytes inside a SysEx, SysEx cut short by a status byte or by
 * a new start, and a tail with no start. A separate test feeds a SysEx larger than the assembler
 * keeps and checks that it is dropped while the next one still arrives.
 */
#include "box_program/message_assembler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;

struct assembly_t {
    const char* what;
    std::vector<bytes_t> events;
    std::vector<bytes_t> messages;
};

class assembler_test : public ::testing::TestWithParam<assembly_t> {};

TEST_P(assembler_test, gives_the_box_whole_messages) {
    std::vector<bytes_t> taken;
    // The callback copies each message, since only a pointer and a size are handed over.
    message_assembler_t assembler([&taken](const std::uint8_t* data, std::size_t size) {
        taken.emplace_back(data, data + size);
    });
    for (const bytes_t& event : GetParam().events) {
        assembler.add(event.data(), event.size());
    }
    EXPECT_EQ(taken, GetParam().messages);
}

// The third event of the first row is empty and must give no message at all.
INSTANTIATE_TEST_SUITE_P(
    events, assembler_test,
    ::testing::Values(assembly_t{"short messages pass as they are",
                                 {{0x90, 0x3C, 0x40}, {0xF8}, {}},
                                 {{0x90, 0x3C, 0x40}, {0xF8}}},
                      assembly_t{"SysEx pieces are joined",
                                 {{0xF0, 0x01}, {0x02, 0x03}, {0x04, 0xF7}},
                                 {{0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}}},
                      assembly_t{"real time inside a SysEx passes at once",
                                 {{0xF0, 0x01}, {0xFE}, {0x02, 0xF7}},
                                 {{0xFE}, {0xF0, 0x01, 0x02, 0xF7}}},
                      assembly_t{"a status byte cuts a SysEx short",
                                 {{0xF0, 0x01}, {0x90, 0x3C, 0x40}},
                                 {{0xF0, 0x01}, {0x90, 0x3C, 0x40}}},
                      assembly_t{"a SysEx never closed is dropped for the next",
                                 {{0xF0, 0x01}, {0xF0, 0x02, 0xF7}},
                                 {{0xF0, 0x02, 0xF7}}},
                      assembly_t{"the rest of a SysEx without its start is dropped",
                                 {{0x05, 0x06, 0xF7}, {0xC0, 0x01}},
                                 {{0xC0, 0x01}}}),
    [](const ::testing::TestParamInfo<assembly_t>& row) {
        // Test names allow only letters, digits and underscores in gtest, so the spaces of each
        // description are replaced.
        std::string name = row.param.what;
        for (char& c : name) {
            if (c == ' ') {
                c = '_';
            }
        }
        return name;
    });

TEST(assembler, an_endless_sysex_is_dropped_and_the_next_one_comes_through) {
    std::vector<bytes_t> taken;
    message_assembler_t assembler([&taken](const std::uint8_t* data, std::size_t size) {
        taken.emplace_back(data, data + size);
    });
    // The start byte comes alone, then 20 blocks of 4096 bytes of 0x11: 81921 bytes before any
    // end.
    const bytes_t start = {0xF0};
    assembler.add(start.data(), start.size());
    const bytes_t middle(4096, 0x11);
    for (int i = 0; i < 20; ++i) {
        assembler.add(middle.data(), middle.size());
    }
    const bytes_t next = {0xF0, 0x22, 0xF7};
    const bytes_t end = {0x33, 0xF7};
    // This end closes the oversized SysEx of 81923 bytes, which must not come through.
    assembler.add(end.data(), end.size());
    assembler.add(next.data(), next.size());
    // Only the short SysEx sent after it is delivered, whole.
    EXPECT_EQ(taken, std::vector<bytes_t>{next});
}

} // namespace
