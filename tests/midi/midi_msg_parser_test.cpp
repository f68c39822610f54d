/*
 * Table-driven tests of the MIDI parser, which turns a byte stream into pooled records that are
 * either short messages or SysEx pieces. stream_cases pairs streams with the records they must
 * give. The main test feeds each stream whole, split in two at every position, and one byte at a
 * time, each time through a fresh parser sharing one pool, and then checks that every record went
 * back to the pool. Smaller tests cover appending to the output vector, SysEx cut to the record
 * size, an exhausted pool, record reuse, bad lengths and a missing pool.
 */
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;
using record_ptr = boost::shared_ptr<midi_msg_t>;

// A record flattened to its kind and bytes, so that vectors of results compare with == and print
// in failure messages.
struct record_seen {
    int kind;
    bytes_t bytes;
    bool operator==(const record_seen& o) const { return kind == o.kind && bytes == o.bytes; }
};

// Prints the bytes in hex, such as "sysex[ f0 7d 1 f7 ]".
std::ostream& operator<<(std::ostream& os, const record_seen& r) {
    os << (r.kind == midi_msg_t::kind_sysex ? "sysex[" : "short[");
    for (std::uint8_t b : r.bytes) {
        os << ' ' << std::hex << int(b) << std::dec;
    }
    return os << " ]";
}

record_seen short_msg(bytes_t bytes) {
    return {midi_msg_t::kind_short, std::move(bytes)};
}
record_seen sysex(bytes_t bytes) {
    return {midi_msg_t::kind_sysex, std::move(bytes)};
}

// Concatenation. The left side is taken by value and extended, so neither argument is changed.
bytes_t operator+(bytes_t a, const bytes_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n data bytes counting up from `first`, masked to 7 bits so that none is a status byte. For
// example, data_run(3, 7) is {7, 8, 9}, and the byte after 0x7F wraps to 0.
bytes_t data_run(int n, std::uint8_t first = 0) {
    bytes_t run;
    for (int i = 0; i < n; ++i) {
        run.push_back(static_cast<std::uint8_t>((first + i) & 0x7F));
    }
    return run;
}

// Also checks that user1 and user2 are zero on every record. A failure there marks the current
// test failed without stopping it.
std::vector<record_seen> seen(const std::vector<record_ptr>& out) {
    std::vector<record_seen> result;
    for (const record_ptr& r : out) {
        EXPECT_EQ(r->user1(), 0u);
        EXPECT_EQ(r->user2(), 0u);
        result.push_back({r->kind(), bytes_t(r->data(), r->data() + r->length())});
    }
    return result;
}

struct stream_case {
    std::string name;
    bytes_t stream;
    std::vector<record_seen> expected;
};

// The expected pieces assume 256-byte records. The first piece holds 0xF0 and 255 data bytes, and
// each later piece holds up to 256 bytes. For example, 600 data bytes give 255, then 256 (bytes
// 255 to 510), then the last 89 plus 0xF7.
std::vector<stream_case> stream_cases() {
    // 298 data bytes split as 255 with the 0xF0, then the remaining 43 plus 0xF7.
    const bytes_t long298 = data_run(298);
    const bytes_t long600 = data_run(600, 5);
    const bytes_t long300 = data_run(300);
    return {
        {"note on under running status",
         {0x90, 0x40, 0x7F, 0x41, 0x7F, 0x42, 0x7F},
         {short_msg({0x90, 0x40, 0x7F}), short_msg({0x90, 0x41, 0x7F}),
          short_msg({0x90, 0x42, 0x7F})}},
        {"note off", {0x83, 0x10, 0x00}, {short_msg({0x83, 0x10, 0x00})}},
        {"program change under running status",
         {0xC5, 0x01, 0x02},
         {short_msg({0xC5, 0x01}), short_msg({0xC5, 0x02})}},
        {"channel pressure under running status",
         {0xD0, 0x10, 0x20},
         {short_msg({0xD0, 0x10}), short_msg({0xD0, 0x20})}},
        {"poly pressure under running status",
         {0xA0, 0x40, 0x7F, 0x41, 0x7F},
         {short_msg({0xA0, 0x40, 0x7F}), short_msg({0xA0, 0x41, 0x7F})}},
        {"control change then pitch bend",
         {0xBF, 0x07, 0x64, 0xE2, 0x00, 0x40, 0x7F, 0x7F},
         {short_msg({0xBF, 0x07, 0x64}), short_msg({0xE2, 0x00, 0x40}),
          short_msg({0xE2, 0x7F, 0x7F})}},
        {"time code under running status",
         {0xF1, 0x10, 0x20},
         {short_msg({0xF1, 0x10}), short_msg({0xF1, 0x20})}},
        {"song position under running status",
         {0xF2, 0x01, 0x02, 0x03, 0x04},
         {short_msg({0xF2, 0x01, 0x02}), short_msg({0xF2, 0x03, 0x04})}},
        {"song select under running status",
         {0xF3, 0x05, 0x06},
         {short_msg({0xF3, 0x05}), short_msg({0xF3, 0x06})}},
        {"tune request, then data is stray",
         {0x90, 0x40, 0x7F, 0xF6, 0x41, 0x7F},
         {short_msg({0x90, 0x40, 0x7F}), short_msg({0xF6})}},
        {"every real-time byte; 0xFD is ignored",
         {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
         {short_msg({0xF8}), short_msg({0xF9}), short_msg({0xFA}), short_msg({0xFB}),
          short_msg({0xFC}), short_msg({0xFE}), short_msg({0xFF})}},
        {"real-time inside a channel message comes first",
         {0x90, 0x40, 0xF8, 0x7F},
         {short_msg({0xF8}), short_msg({0x90, 0x40, 0x7F})}},
        {"real-time keeps running status",
         {0x90, 0x40, 0x7F, 0xFE, 0x41, 0xFA, 0x7F},
         {short_msg({0x90, 0x40, 0x7F}), short_msg({0xFE}), short_msg({0xFA}),
          short_msg({0x90, 0x41, 0x7F})}},
        {"real-time between status and data of a 2-byte message",
         {0xC1, 0xFC, 0x05},
         {short_msg({0xFC}), short_msg({0xC1, 0x05})}},
        {"SysEx", {0xF0, 0x7D, 0x01, 0xF7}, {sysex({0xF0, 0x7D, 0x01, 0xF7})}},
        {"shortest SysEx", {0xF0, 0xF7}, {sysex({0xF0, 0xF7})}},
        {"real-time inside SysEx",
         {0xF0, 0x7D, 0xF8, 0x01, 0xF7},
         {short_msg({0xF8}), sysex({0xF0, 0x7D, 0x01, 0xF7})}},
        {"SysEx ended by a note on that is used up; data restart SysEx",
         {0xF0, 0x01, 0x90, 0x40, 0x7F, 0xF7},
         {sysex({0xF0, 0x01, 0xF7}), sysex({0xF0, 0x40, 0x7F, 0xF7})}},
        {"SysEx ended by 0xF4, then data start a new SysEx",
         {0xF0, 0x01, 0xF4, 0x05, 0xF7},
         {sysex({0xF0, 0x01, 0xF7}), sysex({0xF0, 0x05, 0xF7})}},
        {"data after a closed SysEx start another",
         {0xF0, 0x01, 0xF7, 0x02, 0xF7},
         {sysex({0xF0, 0x01, 0xF7}), sysex({0xF0, 0x02, 0xF7})}},
        {"SysEx then a channel message",
         {0xF0, 0x01, 0xF7, 0xB0, 0x01, 0x02},
         {sysex({0xF0, 0x01, 0xF7}), short_msg({0xB0, 0x01, 0x02})}},
        {"SysEx of exactly one record",
         bytes_t{0xF0} + data_run(254) + bytes_t{0xF7},
         {sysex(bytes_t{0xF0} + data_run(254) + bytes_t{0xF7})}},
        {"SysEx one data byte too long for a record: the 0xF7 comes alone",
         bytes_t{0xF0} + data_run(255) + bytes_t{0xF7},
         {sysex(bytes_t{0xF0} + data_run(255)), sysex({0xF7})}},
        {"SysEx of 298 data bytes in two pieces",
         bytes_t{0xF0} + long298 + bytes_t{0xF7},
         {sysex(bytes_t{0xF0} + bytes_t(long298.begin(), long298.begin() + 255)),
          sysex(bytes_t(long298.begin() + 255, long298.end()) + bytes_t{0xF7})}},
        {"SysEx of 600 data bytes in three pieces",
         bytes_t{0xF0} + long600 + bytes_t{0xF7},
         {sysex(bytes_t{0xF0} + bytes_t(long600.begin(), long600.begin() + 255)),
          sysex(bytes_t(long600.begin() + 255, long600.begin() + 511)),
          sysex(bytes_t(long600.begin() + 511, long600.end()) + bytes_t{0xF7})}},
        {"real-time at a piece boundary of a long SysEx",
         bytes_t{0xF0} + data_run(255) + bytes_t{0xF8, 0x01, 0xF7},
         {sysex(bytes_t{0xF0} + data_run(255)), short_msg({0xF8}), sysex({0x01, 0xF7})}},
        {"long SysEx cut short by a status byte",
         bytes_t{0xF0} + long300 + bytes_t{0x80, 0x01, 0x02},
         {sysex(bytes_t{0xF0} + data_run(255)),
          sysex(bytes_t(long300.begin() + 255, long300.end()) + bytes_t{0xF7})}},
        {"data before any status give nothing", {0x01, 0x02, 0x03}, {}},
        {"0xF4 and 0xF5 end running status", {0x90, 0xF4, 0x01, 0x02, 0xF5, 0x03}, {}},
        {"0xFD and a lone 0xF7 give nothing", {0xFD, 0xF7, 0xF7}, {}},
        {"0xF7 leaves running status alone",
         {0x90, 0x40, 0x7F, 0xF7, 0x41, 0x7F},
         {short_msg({0x90, 0x40, 0x7F}), short_msg({0x90, 0x41, 0x7F})}},
        {"0xF7 drops a partial message; running status carries on",
         {0x90, 0x40, 0xF7, 0x41, 0x7F},
         {short_msg({0x90, 0x41, 0x7F})}},
        {"0xF7 drops a partial 2-byte message", {0xC3, 0xF7, 0x05}, {short_msg({0xC3, 0x05})}},
        {"a note on abandoned by a note off",
         {0x90, 0x40, 0x80, 0x40, 0x00},
         {short_msg({0x80, 0x40, 0x00})}},
        {"a program change abandoned by a status byte",
         {0xC0, 0x90, 0x01, 0x02},
         {short_msg({0x90, 0x01, 0x02})}},
        {"a song position abandoned by SysEx",
         {0xF2, 0x01, 0xF0, 0x02, 0xF7},
         {sysex({0xF0, 0x02, 0xF7})}},
        {"a lone status at the end is kept waiting", {0x90, 0x40}, {}},
    };
}

// Fed whole, in two calls split at every position, and byte by byte: the
// parser keeps its state between calls, so every way gives the same records.
TEST(midi_msg_parser, streams_give_the_same_records_however_they_are_split) {
    // Sixty-four 256-byte records, shared by every parser below. Each `out` is destroyed at the
    // end of its block, so in_use must be back to zero after each case.
    const auto pool = make_midi_msg_pool(64, 256);
    for (const stream_case& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.stream.size());
        {
            std::vector<record_ptr> out;
            const auto parser = make_midi_msg_parser(pool);
            EXPECT_EQ(parser->parse(c.stream.data(), n, out), 0);
            EXPECT_EQ(seen(out), c.expected);
        }
        // Splitting runs from 0 to n inclusive, so an empty first call and an empty second call
        // are both covered.
        for (int split = 0; split <= n; ++split) {
            std::vector<record_ptr> out;
            const auto parser = make_midi_msg_parser(pool);
            EXPECT_EQ(parser->parse(c.stream.data(), split, out), 0);
            EXPECT_EQ(parser->parse(c.stream.data() + split, n - split, out), 0);
            ASSERT_EQ(seen(out), c.expected) << "split at " << split;
        }
        {
            std::vector<record_ptr> out;
            const auto parser = make_midi_msg_parser(pool);
            for (std::uint8_t b : c.stream) {
                EXPECT_EQ(parser->parse(&b, 1, out), 0);
            }
            EXPECT_EQ(seen(out), c.expected);
        }
        EXPECT_EQ(pool->in_use(), 0);
    }
}

// out starts with one null pointer. parse must append after it rather than clear it.
TEST(midi_msg_parser, appends_to_what_the_vector_holds) {
    const auto pool = make_midi_msg_pool(4, 256);
    const auto parser = make_midi_msg_parser(pool);
    std::vector<record_ptr> out(1);
    const bytes_t stream = {0xF8};
    EXPECT_EQ(parser->parse(stream.data(), 1, out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0]);
    EXPECT_EQ(out[1]->data()[0], 0xF8);
}

// With 8-byte records, 0xF0 and 7 data bytes fill the first piece, and the last 3 data bytes plus
// 0xF7 make the second.
TEST(midi_msg_parser, small_records_cut_sysex_into_pieces_of_their_size) {
    const auto pool = make_midi_msg_pool(8, 8);
    const auto parser = make_midi_msg_parser(pool);
    const bytes_t stream = bytes_t{0xF0} + data_run(10) + bytes_t{0xF7};
    std::vector<record_ptr> out;
    (void)parser->parse(stream.data(), static_cast<int>(stream.size()), out);
    const std::vector<record_seen> expected = {
        sysex(bytes_t{0xF0} + data_run(7)),
        sysex(data_run(3, 7) + bytes_t{0xF7}),
    };
    EXPECT_EQ(seen(out), expected);
}

TEST(midi_msg_parser, a_message_with_no_free_record_is_lost_and_parsing_goes_on) {
    const auto pool = make_midi_msg_pool(2, 256);
    const auto parser = make_midi_msg_parser(pool);
    // Holding both records leaves the pool empty, so the note on has nowhere to go and is dropped.
    std::vector<record_ptr> held(2);
    ASSERT_EQ(pool->allocate(held[0]), midi_result::ok);
    ASSERT_EQ(pool->allocate(held[1]), midi_result::ok);

    std::vector<record_ptr> out;
    const bytes_t note = {0x90, 0x40, 0x7F};
    (void)parser->parse(note.data(), 3, out);
    EXPECT_TRUE(out.empty());

    // One record is freed. The first pair under running status 0x90 takes it, and the second pair
    // finds none, leaving held[1] and out[0] in use.
    held[0].reset();
    // The lost message still set running status.
    const bytes_t next = {0x41, 0x7F, 0x42, 0x7F};
    (void)parser->parse(next.data(), 4, out);
    EXPECT_EQ(seen(out), (std::vector<record_seen>{short_msg({0x90, 0x41, 0x7F})}));
    EXPECT_EQ(pool->in_use(), 2);
}

TEST(midi_msg_parser, a_lost_sysex_piece_does_not_stall_the_message) {
    // A single 8-byte record. Only the first 16 bytes are fed here: 0xF0 with 7 data bytes, then 8
    // more data bytes, which have no record.
    const auto pool = make_midi_msg_pool(1, 8);
    const auto parser = make_midi_msg_parser(pool);
    // 0xF0 and 15 data bytes: two full pieces, then the closing 0xF7. The
    // first piece takes the only record, so the second one is lost.
    const bytes_t stream = bytes_t{0xF0} + data_run(15) + bytes_t{0xF7};
    std::vector<record_ptr> out;
    (void)parser->parse(stream.data(), 16, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->length(), 8);
    // Clearing out frees the only record, so the 0xF7 fed next can close the message in a record
    // of its own.
    out.clear();
    (void)parser->parse(stream.data() + 16, 1, out);
    EXPECT_EQ(seen(out), (std::vector<record_seen>{sysex({0xF7})}));
}

// A single 16-byte record is reused after a SysEx. The new record's length must cover only the 2
// new bytes, not the earlier 6.
TEST(midi_msg_parser, a_reused_record_shows_only_its_new_message) {
    const auto pool = make_midi_msg_pool(1, 16);
    const auto parser = make_midi_msg_parser(pool);
    std::vector<record_ptr> out;
    const bytes_t first = {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
    (void)parser->parse(first.data(), 6, out);
    out.clear();
    const bytes_t second = {0xC2, 0x05};
    (void)parser->parse(second.data(), 2, out);
    EXPECT_EQ(seen(out), (std::vector<record_seen>{short_msg({0xC2, 0x05})}));
}

// Zero, negative and INT_MIN lengths, and a null pointer, return 0 and add no records. The parser
// must still work afterwards.
TEST(midi_msg_parser, refuses_nothing_and_reads_nothing_for_bad_lengths) {
    const auto pool = make_midi_msg_pool(4, 16);
    const auto parser = make_midi_msg_parser(pool);
    std::vector<record_ptr> out;
    const std::uint8_t clock = 0xF8;
    EXPECT_EQ(parser->parse(&clock, 0, out), 0);
    EXPECT_EQ(parser->parse(&clock, -1, out), 0);
    EXPECT_EQ(parser->parse(&clock, INT_MIN, out), 0);
    EXPECT_EQ(parser->parse(nullptr, 100, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(parser->parse(&clock, 1, out), 0);
    EXPECT_EQ(out.size(), 1u);
}

// With a null pool, parse still returns 0 but produces no record for any kind of message.
TEST(midi_msg_parser, without_a_pool_every_message_is_lost) {
    const auto parser = make_midi_msg_parser(nullptr);
    std::vector<record_ptr> out;
    const bytes_t stream = bytes_t{0xF8, 0x90, 0x01, 0x02, 0xF0} + data_run(20) + bytes_t{0xF7};
    EXPECT_EQ(parser->parse(stream.data(), static_cast<int>(stream.size()), out), 0);
    EXPECT_TRUE(out.empty());
}

} // namespace
