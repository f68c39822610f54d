/*
 * Tests the Win32 MIDI input device against the layer's virtual ports. SetUp makes a device on the
 * fixture's input port, and TearDown closes it and then checks that the pool has every record
 * back. A device goes from made, to open with a record pool, to started, and read delivers only
 * while it is started; calls out of that order answer with midi_result codes. Bytes sent through
 * the fixture come back from read as text records: "M:" for short messages and "S:" for SysEx
 * pieces, one piece per filled buffer. mm_faults makes the layer refuse calls or change when
 * buffers come back, so the refusal, close and flood paths can be checked for lost records and for
 * a port still held.
 */
#include "midi/midi_result.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "tests/platform/device_fixture.h"

#include <random>

namespace {

using strings = std::vector<std::string>;
using records = std::vector<boost::shared_ptr<midi_msg_t>>;

class input_dev_test : public device_fixture {
protected:
    void SetUp() override {
        device_fixture::SetUp();
        ASSERT_EQ(make_win32_midi_input_dev(in_port(), dev), 0);
    }
    // The device is closed before the fixture's teardown, and the pool is counted last, after
    // close has had its chance to return every record; close on a device never opened still
    // answers 0.
    void TearDown() override {
        EXPECT_EQ(dev->close(), 0);
        device_fixture::TearDown();
        EXPECT_EQ(pool->in_use(), 0) << "a record was lost";
    }
    void open_and_start() {
        ASSERT_EQ(dev->open(pool), 0);
        ASSERT_EQ(dev->start(), 0);
    }
    strings read_texts() {
        // A fresh vector each time, so the texts hold only what this one read delivered.
        records got;
        EXPECT_EQ(dev->read(got), 0);
        return texts(got);
    }
    // The port is free again once the device has really closed it.
    void expect_port_free() {
        mm::HMIDIIN raw = nullptr;
        // The raw handle is closed at once, so the device or the next check can open the port
        // again.
        ASSERT_EQ(mm::midiInOpen(&raw, in_port(), 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiInClose(raw), mm::MMSYSERR_NOERROR);
    }

    boost::shared_ptr<midi_input_dev_t> dev;
};

TEST_F(input_dev_test, a_made_device_is_closed_and_unnamed) {
    EXPECT_EQ(dev->name(), "");
    records out;
    EXPECT_EQ(dev->read(out), midi_result::not_open);
    EXPECT_EQ(dev->close(), 0);
    boost::shared_ptr<midi_input_dev_t> replaced = dev;
    // Making a device does not open its port, so any number will do here; the call puts a new
    // device into the pointer rather than reusing the one it held.
    EXPECT_EQ(make_win32_midi_input_dev(3, replaced), 0);
    EXPECT_NE(replaced, dev);
}

TEST_F(input_dev_test, every_operation_out_of_order_gets_its_code) {
    records out;
    EXPECT_EQ(dev->start(), midi_result::not_open);
    EXPECT_EQ(dev->stop(), midi_result::not_open);
    EXPECT_EQ(dev->read(out), midi_result::not_open);
    ASSERT_EQ(dev->open(pool), 0);
    EXPECT_EQ(dev->open(pool), midi_result::already_open);
    // Open but not started: read and stop both answer not_started, and they answer the same again
    // after a stop.
    EXPECT_EQ(dev->read(out), midi_result::not_started);
    EXPECT_EQ(dev->stop(), midi_result::not_started);
    ASSERT_EQ(dev->start(), 0);
    EXPECT_EQ(dev->start(), midi_result::already_started);
    EXPECT_EQ(dev->stop(), 0);
    EXPECT_EQ(dev->read(out), midi_result::not_started);
    EXPECT_EQ(dev->close(), 0);
    // A second close is not an error, but it does bring the device back to not_open, as the start
    // below shows.
    EXPECT_EQ(dev->close(), 0);
    EXPECT_EQ(dev->start(), midi_result::not_open);
    // None of the refused reads added anything to the caller's vector.
    EXPECT_TRUE(out.empty());
}

TEST_F(input_dev_test, a_second_open_leaves_the_open_port_and_its_buffers_alone) {
    open_and_start();
    auto other_pool = make_midi_msg_pool(2, 8);
    EXPECT_EQ(dev->open(other_pool), midi_result::already_open);
    // Still the first pool's buffers: a SysEx longer than 8 bytes arrives whole.
    send({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7});
    EXPECT_EQ(read_texts(), strings{"S:F0 01 02 03 04 05 06 07 08 09 F7"});
    // The refused pool lent no record.
    EXPECT_EQ(other_pool->in_use(), 0);
}

TEST_F(input_dev_test, platform_refusals) {
    mm_faults::refuse(mm_faults::call_t::in_open, mm::MMSYSERR_ALLOCATED);
    // The refusal does not last: the open further down succeeds on the same device.
    EXPECT_EQ(dev->open(pool), midi_result::open_refused);
    EXPECT_EQ(dev->start(), midi_result::not_open) << "a refused open leaves the device closed";

    boost::shared_ptr<midi_input_dev_t> nowhere;
    // The port count is one past the last port number, so making the device works but opening it
    // is refused.
    ASSERT_EQ(make_win32_midi_input_dev(mm::midiInGetNumDevs(), nowhere), 0);
    EXPECT_EQ(nowhere->open(pool), midi_result::open_refused);
    // A null pool is refused with the same code as a platform refusal.
    EXPECT_EQ(dev->open(boost::shared_ptr<midi_msg_pool_t>()), midi_result::open_refused);

    ASSERT_EQ(dev->open(pool), 0);
    mm_faults::refuse(mm_faults::call_t::in_start, mm::MMSYSERR_ERROR);
    EXPECT_EQ(dev->start(), midi_result::start_refused);
    records out;
    EXPECT_EQ(dev->read(out), midi_result::not_started);
    // After a refused start the device is still open, and a retry starts it.
    EXPECT_EQ(dev->start(), 0);
}

TEST_F(input_dev_test, short_messages_and_sysex_pieces_are_read_in_order_and_only_once) {
    open_and_start();
    records out;
    ASSERT_EQ(dev->read(out), 0);
    EXPECT_TRUE(out.empty()) << "nothing received yet";
    // 20 bytes of SysEx over 16-byte buffers: two records, joined later by the parser.
    send({0x90, 0x3C, 0x40, 0xF0, 1,  2,  3,  4,  5,  6,    7,    8,    9,
          10,   11,   12,   13,   14, 15, 16, 17, 18, 0xF7, 0xC3, 0x10, 0xF8});
    // 3 note bytes, then 20 bytes of SysEx: the first buffer fills with F0 to 0F (16 bytes) and
    // the second takes 10 11 12 F7. Then come the two-byte program change and the one-byte clock,
    // all in the order they arrived.
    EXPECT_EQ(read_texts(),
              (strings{"M:90 3C 40", "S:F0 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
                       "S:10 11 12 F7", "M:C3 10", "M:F8"}));
    // Records already handed out are never delivered a second time.
    EXPECT_TRUE(read_texts().empty());
}

TEST_F(input_dev_test, read_appends_to_what_the_caller_already_holds) {
    open_and_start();
    records out;
    // The record the caller already held stays in front of what the device adds.
    out.push_back(record_of({0xFE}, midi_msg_t::kind_short));
    send({0x80, 0x01, 0x02});
    ASSERT_EQ(dev->read(out), 0);
    EXPECT_EQ(texts(out), (strings{"M:FE", "M:80 01 02"}));
}

TEST_F(input_dev_test, an_empty_pool_loses_messages_but_reception_goes_on) {
    open_and_start();
    records all;
    // Holding every record of the pool leaves the device none to fill.
    for (int i = 0; i < pool_count; ++i) {
        all.push_back(record_of({0xFE}, midi_msg_t::kind_short));
    }
    // More SysEx messages than there are buffers: each buffer must go back
    // even though no record takes its bytes.
    for (int i = 0; i < pool_count + 3; ++i) {
        send({0x90, 0x3C, 0x40, 0xF0, 0x7D, static_cast<std::uint8_t>(i), 0xF7});
    }
    // Everything sent while the pool was empty is dropped, not delivered late.
    EXPECT_TRUE(read_texts().empty());
    // Clearing the vector returns the records to the pool, so the next SysEx and note arrive
    // whole.
    all.clear();
    send({0xF0, 0x7D, 0x55, 0xF7, 0x90, 0x3C, 0x00});
    EXPECT_EQ(read_texts(), (strings{"S:F0 7D 55 F7", "M:90 3C 00"}));
}

TEST_F(input_dev_test, broken_sysex_buffers_go_back_so_input_never_runs_dry) {
    open_and_start();
    // Each SysEx is cut short by an undefined status byte.
    for (int i = 0; i < pool_count * 3; ++i) {
        send({0xF0, 0x01, 0x02, 0xF4});
    }
    EXPECT_TRUE(read_texts().empty()) << "a broken SysEx is not passed on";
    send({0xF0, 0x7D, 0x01, 0xF7});
    EXPECT_EQ(read_texts(), strings{"S:F0 7D 01 F7"});
}

TEST_F(input_dev_test, closing_with_a_sysex_half_received_leaves_no_buffer_with_the_platform) {
    // Some platforms hand the half-filled buffer back at the stop, others only
    // at the reset, bytes and all.
    for (const auto stop :
         {mm_faults::stop_t::returns_partial_buffer, mm_faults::stop_t::keeps_partial_buffer}) {
        SCOPED_TRACE(stop == mm_faults::stop_t::returns_partial_buffer ? "returned at stop"
                                                                       : "kept until reset");
        mm_faults::set_stop(stop);
        open_and_start();
        // A note that becomes a queued record, followed by a SysEx with no F7 that is still
        // sitting in a buffer when close runs.
        send({0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02, 0x03});
        EXPECT_EQ(dev->close(), 0);
        expect_port_free();
        EXPECT_EQ(pool->in_use(), 0) << "the queued record went back to the pool";
        // And the device works again afterwards, with a fresh set of buffers.
        open_and_start();
        for (int i = 0; i < pool_count; ++i) {
            send({0xF0, static_cast<std::uint8_t>(i), 0xF7});
        }
        // Exactly pool_count complete SysEx records can only be read if no record or buffer was
        // lost in the first close.
        EXPECT_EQ(read_texts().size(), static_cast<std::size_t>(pool_count));
        EXPECT_EQ(dev->close(), 0);
    }
}

TEST_F(input_dev_test, closing_from_each_state_frees_the_port_and_every_record) {
    struct row_t {
        const char* name;
        bool start;
        std::vector<std::uint8_t> bytes;
    };
    const row_t rows[] = {
        {"open, never started", false, {}},
        {"running, nothing received", true, {}},
        {"running, records queued", true, {0x90, 1, 2, 0xF0, 1, 0xF7, 0xB0, 7, 100}},
        {"running, buffer filling",
         true,
         {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(dev->open(pool), 0);
        if (row.start) {
            ASSERT_EQ(dev->start(), 0);
        }
        // An empty row sends nothing; the close runs straight after the open or the start.
        send(row.bytes);
        EXPECT_EQ(dev->close(), 0);
        expect_port_free();
        EXPECT_EQ(pool->in_use(), 0);
    }
}

TEST_F(input_dev_test, destroying_an_open_device_closes_it) {
    open_and_start();
    send({0x90, 1, 2});
    // This drops the last reference, so destruction alone has to close the port and return the
    // queued record.
    dev.reset();
    expect_port_free();
    EXPECT_EQ(pool->in_use(), 0);
    ASSERT_EQ(make_win32_midi_input_dev(in_port(), dev), 0);
}

TEST_F(input_dev_test, garbage_floods_and_silence_leave_the_device_working) {
    open_and_start();
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> garbage(200);
        for (auto& b : garbage) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        send(garbage);
        // Reading only now and then lets records pile up between reads before they go back to the
        // pool.
        if (round % 5 == 0) {
            (void)read_texts();
        }
    }
    // A flood far beyond the pool, never read meanwhile.
    std::vector<std::uint8_t> flood;
    // 5000 copies of a note and a small SysEx, 10000 messages in all, with no read in between.
    for (int i = 0; i < 5000; ++i) {
        flood.insert(flood.end(), {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7});
    }
    send(flood);
    // Unread records keep the pool empty, so the device can have queued at most pool_count and
    // must drop the rest.
    EXPECT_LE(read_texts().size(), static_cast<std::size_t>(pool_count));
    // Silence.
    for (int i = 0; i < 3; ++i) {
        // Reads with nothing sent return nothing, not stale or repeated records.
        EXPECT_TRUE(read_texts().empty());
    }
    send({0xF0, 0x7D, 0x01, 0xF7});
    EXPECT_EQ(read_texts(), strings{"S:F0 7D 01 F7"});
}

} // namespace
