/*
 * Tests the setters of one pooled message record, each against a table of cases. Before every case
 * the record is stamped with a known marker through set_bytes; then one setter runs. On success
 * the written bytes, kind and both user words are checked; on refusal the marker must be
 * untouched, so a refused call changes nothing. Further tests cover clear, holding a record in
 * flight past its last shared_ptr, and the alignment of the send header.
 */
#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Only the first length bytes form the message; later bytes may remain from earlier contents, as
// clear shows.
bytes_t contents(const midi_msg_t& msg) {
    return bytes_t(msg.data(), msg.data() + msg.length());
}

class record_test : public ::testing::Test {
protected:
    // Each test gets a fresh two-record, 16-byte pool and one record from it; a failed hand-out
    // ends the test here.
    void SetUp() override { ASSERT_EQ(pool->allocate(msg), midi_result::ok); }

    // Marks the record so that a refused setter can be seen to leave it alone.
    void fill_with_marker() {
        const bytes_t marker = {0x01, 0x02, 0x03, 0x04};
        // Kind 7 and user words 11 and 12 differ from every value the setters write, so even a
        // partial write would show.
        ASSERT_EQ(msg->set_bytes(marker.data(), 4, 7, 11, 12), midi_result::ok);
    }
    void expect_marker_kept() {
        EXPECT_EQ(contents(*msg), (bytes_t{0x01, 0x02, 0x03, 0x04}));
        EXPECT_EQ(msg->kind(), 7);
        EXPECT_EQ(msg->user1(), 11u);
        EXPECT_EQ(msg->user2(), 12u);
    }

    // Declared before msg, so msg is destroyed first and returns its record while this pool handle
    // still exists.
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(2, 16);
    boost::shared_ptr<midi_msg_t> msg;
};

// A setter wrapped to one signature, with the exact bytes it must leave.
struct setter_case {
    std::string name;
    std::function<int(midi_msg_t&)> set;
    bytes_t expected;
};

TEST_F(record_test, named_setters_write_their_bytes_masked_and_the_user_words) {
    // Named setters mask rather than refuse: the channel keeps 4 bits and data bytes keep 7. Note
    // on with channel 15, note 0xC0 and velocity 0x80 gives 0x90|0xF = 0x9F, 0xC0&0x7F = 0x40 and
    // 0x80&0x7F = 0x00; channel 16 becomes 0, 0x23 becomes 3 and -1 becomes 0xF.
    const std::vector<setter_case> cases = {
        {"note off",
         [](midi_msg_t& m) { return m.set_note_off(1, 0x40, 0x7F, 5, 6); },
         {0x81, 0x40, 0x7F}},
        {"note on",
         [](midi_msg_t& m) { return m.set_note_on(15, 0xC0, 0x80, 5, 6); },
         {0x9F, 0x40, 0x00}},
        {"poly pressure",
         [](midi_msg_t& m) { return m.set_poly_pressure(0, 1, 0xFF, 5, 6); },
         {0xA0, 0x01, 0x7F}},
        {"control change",
         [](midi_msg_t& m) { return m.set_control_change(2, 0x87, 0x40, 5, 6); },
         {0xB2, 0x07, 0x40}},
        {"program change",
         [](midi_msg_t& m) { return m.set_program_change(3, 0x85, 5, 6); },
         {0xC3, 0x05}},
        {"channel pressure",
         [](midi_msg_t& m) { return m.set_channel_pressure(4, 0x10, 5, 6); },
         {0xD4, 0x10}},
        {"pitch bend",
         [](midi_msg_t& m) { return m.set_pitch_bend(5, 0x100, 0x3F, 5, 6); },
         {0xE5, 0x00, 0x3F}},
        {"time code", [](midi_msg_t& m) { return m.set_time_code(0x91, 5, 6); }, {0xF1, 0x11}},
        {"song position",
         [](midi_msg_t& m) { return m.set_song_position(0x7F, 0x80, 5, 6); },
         {0xF2, 0x7F, 0x00}},
        {"song select", [](midi_msg_t& m) { return m.set_song_select(0x23, 5, 6); }, {0xF3, 0x23}},
        {"tune request", [](midi_msg_t& m) { return m.set_tune_request(5, 6); }, {0xF6}},
        {"timing clock", [](midi_msg_t& m) { return m.set_timing_clock(5, 6); }, {0xF8}},
        {"tick", [](midi_msg_t& m) { return m.set_tick(5, 6); }, {0xF9}},
        {"start", [](midi_msg_t& m) { return m.set_start(5, 6); }, {0xFA}},
        {"continue", [](midi_msg_t& m) { return m.set_continue(5, 6); }, {0xFB}},
        {"stop", [](midi_msg_t& m) { return m.set_stop(5, 6); }, {0xFC}},
        {"active sensing", [](midi_msg_t& m) { return m.set_active_sensing(5, 6); }, {0xFE}},
        {"system reset", [](midi_msg_t& m) { return m.set_system_reset(5, 6); }, {0xFF}},
        // A channel out of range must not turn into another kind of message.
        {"channel 16 stays a note on",
         [](midi_msg_t& m) { return m.set_note_on(16, 1, 2, 5, 6); },
         {0x90, 0x01, 0x02}},
        {"channel 0x20 stays a program change",
         [](midi_msg_t& m) { return m.set_program_change(0x23, 1, 5, 6); },
         {0xC3, 0x01}},
        {"negative channel stays a note off",
         [](midi_msg_t& m) { return m.set_note_off(-1, 1, 2, 5, 6); },
         {0x8F, 0x01, 0x02}},
    };
    // The marker is written again before each row, so every row starts from kind 7 and length 4.
    for (const setter_case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_with_marker();
        // Every row expects ok and kind_short, with the user words 5 and 6 passed in.
        EXPECT_EQ(c.set(*msg), midi_result::ok);
        EXPECT_EQ(contents(*msg), c.expected);
        EXPECT_EQ(msg->kind(), midi_msg_t::kind_short);
        EXPECT_EQ(msg->user1(), 5u);
        EXPECT_EQ(msg->user2(), 6u);
    }
}

struct short_case {
    std::string name;
    int status, data1, data2;
    int result;
    bytes_t expected; // when accepted
};

TEST_F(record_test, set_short_takes_the_length_from_the_status_and_refuses_bad_bytes) {
    // set_short takes the length from the status: 0xC0-0xDF, 0xF1 and 0xF3 use one data byte, 0xF6
    // and the real-time bytes use none, and an unused data byte is ignored even when invalid. A
    // used data byte is cut to its low 8 bits and must then be below 0x80, so 0x140 becomes 0x40
    // and is kept while 0x180 becomes 0x80 and is refused. The status is not masked: below 0x80,
    // above 0xFF, 0xF0, 0xF4, 0xF5, 0xF7 and 0xFD are refused with bad_byte.
    const std::vector<short_case> cases = {
        {"note off", 0x80, 0x01, 0x02, 0, {0x80, 0x01, 0x02}},
        {"control change top", 0xBF, 0x7F, 0x7F, 0, {0xBF, 0x7F, 0x7F}},
        {"program change ignores data2", 0xC3, 0x10, 0x99, 0, {0xC3, 0x10}},
        {"channel pressure", 0xDF, 0x00, 0xFF, 0, {0xDF, 0x00}},
        {"pitch bend", 0xE0, 0x00, 0x40, 0, {0xE0, 0x00, 0x40}},
        {"time code", 0xF1, 0x05, 0x80, 0, {0xF1, 0x05}},
        {"song position", 0xF2, 0x01, 0x02, 0, {0xF2, 0x01, 0x02}},
        {"song select", 0xF3, 0x09, 0xFF, 0, {0xF3, 0x09}},
        {"tune request ignores data", 0xF6, 0xFF, 0xFF, 0, {0xF6}},
        {"timing clock", 0xF8, 0x80, 0x80, 0, {0xF8}},
        {"tick", 0xF9, 0, 0, 0, {0xF9}},
        {"start", 0xFA, 0, 0, 0, {0xFA}},
        {"continue", 0xFB, 0, 0, 0, {0xFB}},
        {"stop", 0xFC, 0, 0, 0, {0xFC}},
        {"active sensing", 0xFE, 0, 0, 0, {0xFE}},
        {"system reset", 0xFF, 0, 0, 0, {0xFF}},
        {"only the low 8 bits of data count", 0x90, 0x140, 0x37F, 0, {0x90, 0x40, 0x7F}},
        {"note on with data2 0x80", 0x90, 0x40, 0x80, midi_result::bad_byte, {}},
        {"note on with data1 0x80", 0x90, 0x80, 0x00, midi_result::bad_byte, {}},
        {"program change with data1 0xFF", 0xC0, 0xFF, 0x00, midi_result::bad_byte, {}},
        {"song position with data2 0x80", 0xF2, 0x00, 0x80, midi_result::bad_byte, {}},
        {"low 8 bits of data1 are 0x80", 0x90, 0x180, 0x00, midi_result::bad_byte, {}},
        {"data byte as status", 0x7F, 0, 0, midi_result::bad_byte, {}},
        {"zero status", 0x00, 0, 0, midi_result::bad_byte, {}},
        {"SysEx start", 0xF0, 0, 0, midi_result::bad_byte, {}},
        {"undefined 0xF4", 0xF4, 0, 0, midi_result::bad_byte, {}},
        {"undefined 0xF5", 0xF5, 0, 0, midi_result::bad_byte, {}},
        {"SysEx end", 0xF7, 0, 0, midi_result::bad_byte, {}},
        {"undefined 0xFD", 0xFD, 0, 0, midi_result::bad_byte, {}},
        {"status above a byte", 0x190, 0, 0, midi_result::bad_byte, {}},
        {"negative status", -0x70, 0, 0, midi_result::bad_byte, {}},
        {"most negative status", INT_MIN, 0, 0, midi_result::bad_byte, {}},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_with_marker();
        EXPECT_EQ(msg->set_short(c.status, c.data1, c.data2, 21, 22), c.result);
        if (c.result == midi_result::ok) {
            EXPECT_EQ(contents(*msg), c.expected);
            EXPECT_EQ(msg->kind(), midi_msg_t::kind_short);
            EXPECT_EQ(msg->user1(), 21u);
            EXPECT_EQ(msg->user2(), 22u);
        } else {
            // A refusal must leave bytes, length, kind and user words as the marker set them.
            expect_marker_kept();
        }
    }
}

// Builds a framed SysEx of size bytes in total, 0xF0, then size-2 filler bytes of 0x55, then 0xF7;
// size 16 gives 14 fillers. Only called with sizes of at least 2.
bytes_t sysex_of_size(int size) {
    bytes_t block = {0xF0};
    block.insert(block.end(), static_cast<std::size_t>(size - 2), 0x55);
    block.push_back(0xF7);
    return block;
}

// Selects which of the three block setters a row calls.
enum class block_setter { sysex, fragment, raw };

struct block_case {
    std::string name;
    block_setter setter;
    bytes_t block;
    int len; // may differ from block.size() to model a lying caller
    // When set, the setter gets a null pointer in place of the block's data while len stays
    // nonzero.
    bool null_bytes;
    int result;
};

TEST_F(record_test, block_setters_refuse_what_does_not_fit_or_is_not_framed) {
    // The table's limits are derived from the fixture's 16-byte records, so this assert guards
    // their meaning.
    const int cap = msg->capacity();
    ASSERT_EQ(cap, 16);
    const bytes_t unframed_end = {0xF0, 0x01, 0x02};
    const bytes_t unframed_start = {0x01, 0x02, 0xF7};
    // 17 bytes and framed: too long for set_sysex, while its first 16 bytes, lacking the final
    // 0xF7, serve as a capacity-sized fragment and raw block.
    const bytes_t big = sysex_of_size(cap + 1);
    // set_sysex wants a whole frame, 0xF0 first and 0xF7 last, of 2 to capacity bytes: shorter
    // lengths, including 0, negatives and null bytes, give sysex_unframed, and longer ones,
    // INT_MAX included, give sysex_too_long. set_sysex_fragment and set_bytes check no framing but
    // refuse negative, oversized and null input with sysex_too_long and bytes_too_long; a
    // zero-length fragment is accepted.
    const std::vector<block_case> cases = {
        {"SysEx of exactly the capacity", block_setter::sysex, sysex_of_size(cap), cap, false, 0},
        {"SysEx one byte over", block_setter::sysex, big, cap + 1, false,
         midi_result::sysex_too_long},
        {"SysEx without its 0xF7", block_setter::sysex, unframed_end, 3, false,
         midi_result::sysex_unframed},
        {"SysEx without its 0xF0", block_setter::sysex, unframed_start, 3, false,
         midi_result::sysex_unframed},
        {"shortest SysEx", block_setter::sysex, {0xF0, 0xF7}, 2, false, 0},
        {"lone 0xF0", block_setter::sysex, {0xF0}, 1, false, midi_result::sysex_unframed},
        {"empty SysEx", block_setter::sysex, {0xF0}, 0, false, midi_result::sysex_unframed},
        {"negative SysEx length",
         block_setter::sysex,
         {0xF0},
         -1,
         false,
         midi_result::sysex_unframed},
        {"most negative SysEx length",
         block_setter::sysex,
         {0xF0},
         INT_MIN,
         false,
         midi_result::sysex_unframed},
        {"huge SysEx length",
         block_setter::sysex,
         {0xF0},
         INT_MAX,
         false,
         midi_result::sysex_too_long},
        {"null SysEx bytes", block_setter::sysex, {}, 4, true, midi_result::sysex_unframed},
        {"fragment without its 0xF7", block_setter::fragment, unframed_end, 3, false, 0},
        {"fragment of exactly the capacity", block_setter::fragment, big, cap, false, 0},
        {"fragment one byte over", block_setter::fragment, big, cap + 1, false,
         midi_result::sysex_too_long},
        {"empty fragment", block_setter::fragment, {}, 0, false, 0},
        {"negative fragment length",
         block_setter::fragment,
         {0x01},
         -5,
         false,
         midi_result::sysex_too_long},
        {"huge fragment length",
         block_setter::fragment,
         {0x01},
         INT_MAX,
         false,
         midi_result::sysex_too_long},
        {"null fragment bytes", block_setter::fragment, {}, 2, true, midi_result::sysex_too_long},
        {"raw block of the capacity", block_setter::raw, big, cap, false, 0},
        {"raw block one byte over", block_setter::raw, big, cap + 1, false,
         midi_result::bytes_too_long},
        {"negative raw length", block_setter::raw, {0x01}, -1, false, midi_result::bytes_too_long},
        {"most negative raw length",
         block_setter::raw,
         {0x01},
         INT_MIN,
         false,
         midi_result::bytes_too_long},
        {"null raw bytes", block_setter::raw, {}, 1, true, midi_result::bytes_too_long},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_with_marker();
        const std::uint8_t* bytes = c.null_bytes ? nullptr : c.block.data();
        int result = 0;
        // Both SysEx setters store kind_sysex; only set_bytes takes its kind from the caller.
        int expected_kind = midi_msg_t::kind_sysex;
        switch (c.setter) {
        case block_setter::sysex:
            result = msg->set_sysex(bytes, c.len, 31, 32);
            break;
        case block_setter::fragment:
            result = msg->set_sysex_fragment(bytes, c.len, 31, 32);
            break;
        case block_setter::raw:
            // Kind 0x105 is passed so that storing only its low byte, 0x05, can be seen.
            result = msg->set_bytes(bytes, c.len, 0x105, 31, 32);
            expected_kind = 0x05; // the kind is one byte
            break;
        }
        EXPECT_EQ(result, c.result);
        if (c.result == midi_result::ok) {
            // On success the record holds exactly the first len bytes; the 17-byte block with len
            // 16 loses its final 0xF7.
            EXPECT_EQ(contents(*msg), bytes_t(c.block.begin(), c.block.begin() + c.len));
            EXPECT_EQ(msg->kind(), expected_kind);
            EXPECT_EQ(msg->user1(), 31u);
            EXPECT_EQ(msg->user2(), 32u);
        } else {
            expect_marker_kept();
        }
    }
}

TEST_F(record_test, clear_resets_length_and_kind_only) {
    const bytes_t block = {0xF0, 0x11, 0x22, 0xF7};
    ASSERT_EQ(msg->set_sysex(block.data(), 4, 41, 42), midi_result::ok);
    // clear returns 0 and resets length and kind, but the bytes and both user words stay as
    // set_sysex left them.
    EXPECT_EQ(msg->clear(), 0);
    EXPECT_EQ(msg->length(), 0);
    EXPECT_EQ(msg->kind(), midi_msg_t::kind_short);
    EXPECT_EQ(bytes_t(msg->data(), msg->data() + 4), block);
    EXPECT_EQ(msg->user1(), 41u);
    EXPECT_EQ(msg->user2(), 42u);
}

TEST_F(record_test, a_record_in_flight_stays_out_of_the_pool_until_released) {
    midi_msg_t* const raw = msg.get();
    // hold_in_flight keeps a reference of its own, so resetting msg below leaves the record
    // counted in use.
    raw->hold_in_flight(msg);
    EXPECT_TRUE(raw->is_in_flight());
    msg.reset();
    EXPECT_EQ(pool->in_use(), 1);

    // Releasing drops that last reference, which returns the record and leaves both records free.
    raw->release_in_flight();
    EXPECT_EQ(pool->in_use(), 0);
    EXPECT_EQ(pool->free_top(), 2);
    boost::shared_ptr<midi_msg_t> again;
    ASSERT_EQ(pool->allocate(again), midi_result::ok);
    // Returned last, it is handed out next, with its in-flight flag cleared.
    EXPECT_EQ(again.get(), raw);
    EXPECT_FALSE(again->is_in_flight());
}

TEST_F(record_test, the_send_header_is_aligned_for_any_platform_header) {
    // The header must start on a max_align_t boundary and offer at least 64 bytes for whatever
    // structure a platform stores there.
    const auto address = reinterpret_cast<std::uintptr_t>(msg->send_header());
    EXPECT_EQ(address % alignof(std::max_align_t), 0u);
    EXPECT_GE(midi_msg_t::send_header_capacity, 64u);
}

} // namespace
