/*
 * Tests the Win32 MIDI output device on the fixture's output port, with the same made, open and
 * started states as input. write sends a short record at once; a SysEx record goes out through a
 * header whose completion arrives on the layer's thread. Until that completion the record is in
 * flight and stays out of the pool even after the caller drops it, so pool->in_use() shows whether
 * a record leaked. mm_faults refuses chosen calls, holds completions back or changes when they
 * arrive, and peer.messages() shows what reached the far side.
 */
#include "midi/midi_result.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "tests/platform/device_fixture.h"

namespace {

using strings = std::vector<std::string>;

class output_dev_test : public device_fixture {
protected:
    void SetUp() override {
        device_fixture::SetUp();
        ASSERT_EQ(make_win32_midi_output_dev(out_port(), dev), 0);
    }
    void TearDown() override {
        // close is called even when a test already closed or dropped the device, and the pool is
        // counted after the fixture's teardown.
        EXPECT_EQ(dev->close(), 0);
        device_fixture::TearDown();
        EXPECT_EQ(pool->in_use(), 0) << "a record was lost";
    }
    void open_and_start() {
        ASSERT_EQ(dev->open(), 0);
        ASSERT_EQ(dev->start(), 0);
    }
    void expect_port_free() {
        mm::HMIDIOUT raw = nullptr;
        ASSERT_EQ(mm::midiOutOpen(&raw, out_port(), 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiOutClose(raw), mm::MMSYSERR_NOERROR);
    }

    boost::shared_ptr<midi_output_dev_t> dev;
};

TEST_F(output_dev_test, every_operation_out_of_order_gets_its_code) {
    auto msg = record_of({0x90, 0x3C, 0x40}, midi_msg_t::kind_short);
    EXPECT_EQ(dev->name(), "");
    EXPECT_EQ(dev->write(msg), midi_result::not_open);
    EXPECT_EQ(dev->start(), midi_result::not_open);
    EXPECT_EQ(dev->stop(), midi_result::not_open);
    EXPECT_EQ(dev->close(), 0);
    ASSERT_EQ(dev->open(), 0);
    EXPECT_EQ(dev->open(), midi_result::already_open);
    EXPECT_EQ(dev->write(msg), midi_result::not_started);
    EXPECT_EQ(dev->stop(), midi_result::not_started);
    ASSERT_EQ(dev->start(), 0);
    EXPECT_EQ(dev->start(), midi_result::already_started);
    // Only this write, made while started, reaches the peer; the text check at the end relies on
    // that.
    EXPECT_EQ(dev->write(msg), 0);
    EXPECT_EQ(dev->stop(), 0);
    EXPECT_EQ(dev->write(msg), midi_result::not_started);
    EXPECT_EQ(dev->close(), 0);
    // After close, write reports not_open again, not not_started.
    EXPECT_EQ(dev->write(msg), midi_result::not_open);
    EXPECT_EQ(dev->close(), 0);
    expect_port_free();
    // Open after close works, and a closed device starts afresh.
    ASSERT_EQ(dev->open(), 0);
    // A reopened device is open but not started, so the write is refused.
    EXPECT_EQ(dev->write(msg), midi_result::not_started);
    EXPECT_EQ(peer.messages(), strings{"90 3C 40"});
}

TEST_F(output_dev_test, open_refusals) {
    mm_faults::refuse(mm_faults::call_t::out_open, mm::MMSYSERR_NOMEM);
    // The platform's NOMEM is reported as open_refused, and the device stays closed.
    EXPECT_EQ(dev->open(), midi_result::open_refused);
    EXPECT_EQ(dev->start(), midi_result::not_open);
    boost::shared_ptr<midi_output_dev_t> nowhere;
    // The port count is one past the last port number, so this port does not exist.
    ASSERT_EQ(make_win32_midi_output_dev(mm::midiOutGetNumDevs(), nowhere), 0);
    EXPECT_EQ(nowhere->open(), midi_result::open_refused);
    // The refusal covered one open only.
    EXPECT_EQ(dev->open(), 0);
}

TEST_F(output_dev_test, short_records_send_the_bytes_their_status_calls_for) {
    open_and_start();
    struct row_t {
        const char* name;
        std::vector<std::uint8_t> buffer;
        int length;
        const char* expected;
    };
    const row_t rows[] = {
        {"note on", {0x90, 0x3C, 0x40}, 3, "90 3C 40"},
        {"program change with a stale third byte", {0xC3, 0x10, 0x99}, 2, "C3 10"},
        {"length does not count, the status does", {0xB0, 0x07, 0x40}, 1, "B0 07 40"},
        {"clock", {0xF8, 0x00, 0x00}, 1, "F8"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        auto msg = record_of(row.buffer, midi_msg_t::kind_short);
        // The length given here is not what decides how much is sent. Note on and control change
        // send 3 bytes, program change 2 (its stale 0x99 stays behind) and clock 1, each by its
        // status byte.
        EXPECT_EQ(msg->set_bytes(row.buffer.data(), row.length, midi_msg_t::kind_short, 0, 0), 0);
        ASSERT_EQ(dev->write(msg), 0);
        EXPECT_EQ(peer.messages().back(), row.expected);
        // A short send is over once write returns, so nothing stays in flight.
        EXPECT_FALSE(msg->is_in_flight());
    }
}

TEST_F(output_dev_test, a_sysex_record_stays_out_of_the_pool_until_its_send_is_done) {
    open_and_start();
    // With completions held, the SysEx header stays queued with the platform.
    mm_faults::hold_completions();
    auto msg = record_of({0xF0, 0x7D, 0x01, 0x02, 0xF7}, midi_msg_t::kind_sysex);
    ASSERT_EQ(dev->write(msg), 0);
    EXPECT_EQ(peer.messages(), strings{"F0 7D 01 02 F7"});
    EXPECT_TRUE(msg->is_in_flight());
    // The same record cannot be written again while its header is still queued.
    EXPECT_EQ(dev->write(msg), midi_result::message_refused) << "its header is still queued";
    msg.reset();
    mm_layer::drain();
    // The caller dropped its pointer and the layer has drained, yet the pending send still keeps
    // the record out of the pool.
    EXPECT_EQ(pool->in_use(), 1) << "held by its own send";
    mm_faults::release_completions();
    mm_layer::drain();
    // Only the completion puts it back.
    EXPECT_EQ(pool->in_use(), 0);
}

TEST_F(output_dev_test, a_record_can_be_sent_again_once_done_in_either_completion_mode) {
    open_and_start();
    // later and at_once both have to end with a record that can be written again after a drain.
    for (const auto mode : {mm_faults::completion_t::later, mm_faults::completion_t::at_once}) {
        mm_faults::set_completion(mode);
        auto msg = record_of({0xF0, 0x01, 0xF7}, midi_msg_t::kind_sysex);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(dev->write(msg), 0);
            mm_layer::drain();
            EXPECT_FALSE(msg->is_in_flight());
        }
        // The device keeps no reference once the send is done.
        EXPECT_EQ(msg.use_count(), 1);
    }
    // Two modes with three writes each: 6 messages.
    EXPECT_EQ(peer.messages().size(), 6u);
}

TEST_F(output_dev_test, refused_sends_leave_the_record_with_the_caller_only) {
    open_and_start();
    struct row_t {
        const char* name;
        mm_faults::call_t call;
        mm::MMRESULT platform;
        int kind;
        int expected;
    };
    // A NOTREADY from the platform becomes not_ready and any other refusal becomes
    // message_refused, for short sends, header preparation and long sends alike.
    const row_t rows[] = {
        {"short send refused", mm_faults::call_t::out_short, mm::MMSYSERR_ERROR,
         midi_msg_t::kind_short, midi_result::message_refused},
        {"short send not ready", mm_faults::call_t::out_short, mm::MIDIERR_NOTREADY,
         midi_msg_t::kind_short, midi_result::not_ready},
        {"header preparation refused", mm_faults::call_t::out_prepare, mm::MMSYSERR_NOMEM,
         midi_msg_t::kind_sysex, midi_result::message_refused},
        {"long send refused", mm_faults::call_t::out_long, mm::MMSYSERR_ERROR,
         midi_msg_t::kind_sysex, midi_result::message_refused},
        {"long send not ready", mm_faults::call_t::out_long, mm::MIDIERR_NOTREADY,
         midi_msg_t::kind_sysex, midi_result::not_ready},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> bytes = row.kind == midi_msg_t::kind_sysex
                                                    ? std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}
                                                    : std::vector<std::uint8_t>{0x90, 0x01, 0x02};
        auto msg = record_of(bytes, row.kind);
        // The refusal is used up by the next matching call, so the retry below goes through.
        mm_faults::refuse(row.call, row.platform);
        EXPECT_EQ(dev->write(msg), row.expected);
        EXPECT_FALSE(msg->is_in_flight());
        // A refused send keeps no reference and leaves nothing in flight.
        EXPECT_EQ(msg.use_count(), 1);
        // The caller may retry.
        EXPECT_EQ(dev->write(msg), 0);
        mm_layer::drain();
    }
    // One message per row reached the peer: the retries. No refused send delivered anything.
    EXPECT_EQ(peer.messages().size(), std::size(rows));
}

TEST_F(output_dev_test, a_busy_port_answers_short_sends_with_not_ready) {
    open_and_start();
    mm_faults::hold_completions();
    // The held SysEx keeps the port busy.
    ASSERT_EQ(dev->write(record_of({0xF0, 0x01, 0xF7}, midi_msg_t::kind_sysex)), 0);
    EXPECT_EQ(dev->write(record_of({0x90, 0x01, 0x02}, midi_msg_t::kind_short)),
              midi_result::not_ready);
    mm_faults::release_completions();
    mm_layer::drain();
    // Once the completion has run, short sends go through again.
    EXPECT_EQ(dev->write(record_of({0x90, 0x01, 0x02}, midi_msg_t::kind_short)), 0);
}

TEST_F(output_dev_test, closing_or_destroying_with_sends_in_flight_loses_no_record) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        open_and_start();
        mm_faults::hold_completions();
        // pool_count SysEx sends held in flight take every record in the pool.
        for (int i = 0; i < pool_count; ++i) {
            ASSERT_EQ(dev->write(record_of({0xF0, static_cast<std::uint8_t>(i), 0xF7},
                                           midi_msg_t::kind_sysex)),
                      0);
        }
        EXPECT_EQ(pool->in_use(), pool_count);
        if (destroy) {
            dev.reset();
            // Remade for the next pass and for TearDown.
            ASSERT_EQ(make_win32_midi_output_dev(out_port(), dev), 0);
        } else {
            EXPECT_EQ(dev->close(), 0);
        }
        // Close and destruction give the records back even though their completions are still
        // held.
        EXPECT_EQ(pool->in_use(), 0);
        expect_port_free();
        mm_faults::release_completions();
        mm_layer::drain();
        // Completions released after the close return nothing a second time.
        EXPECT_EQ(pool->in_use(), 0);
    }
}

TEST_F(output_dev_test, a_null_record_is_refused) {
    open_and_start();
    EXPECT_EQ(dev->write(boost::shared_ptr<midi_msg_t>()), midi_result::message_refused);
}

} // namespace
