// Both sides at once: the layer's thread calls back with received data and
// finished sends while other threads read, write, stop and close. Run under
// ThreadSanitizer as well.

#include "midi/midi_msg_pool.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "platform/mm_faults.h"
#include "platform/mm_layer.h"
#include "platform/virtual_ports.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using records = std::vector<boost::shared_ptr<midi_msg_t>>;

// Answers every message with itself, from inside receive(), as a box would.
class echo_peer_t : public virtual_ports::peer_t {
public:
    // Set in SetUp, before either device opens, because receive sends through it.
    virtual_ports::port_pair_t* pair = nullptr;
    std::atomic<int> received{0};
    void receive(const std::uint8_t* data, std::size_t size) override {
        ++received;
        // The echo goes back through the same pair, so each message written also feeds the input
        // device while it is running.
        pair->send_to_program(data, size);
    }
};

class threads_test : public ::testing::Test {
protected:
    void SetUp() override {
        mm_faults::reset();
        peer.pair = &pair;
        ASSERT_EQ(
            make_win32_midi_input_dev(static_cast<std::uint32_t>(pair.input_port_number()), in), 0);
        ASSERT_EQ(
            make_win32_midi_output_dev(static_cast<std::uint32_t>(pair.output_port_number()), out),
            0);
    }
    void TearDown() override {
        mm_faults::reset();
        // Queued callbacks run here, while the devices and the pool still exist.
        mm_layer::drain();
    }

    // Bytes that come in from the far side on their own.
    void feed_until(const std::atomic<bool>& stop) {
        // Each pass is a note, a 6-byte SysEx and a clock: three messages.
        const std::uint8_t bytes[] = {0x90, 0x3C, 0x40, 0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7, 0xF8};
        while (!stop) {
            pair.send_to_program(bytes, sizeof bytes);
            std::this_thread::yield();
        }
    }

    echo_peer_t peer;
    virtual_ports::port_pair_t pair{"Threads Port", peer};
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(16, 32);
    boost::shared_ptr<midi_input_dev_t> in;
    boost::shared_ptr<midi_output_dev_t> out;
};

TEST_F(threads_test, reading_writing_and_closing_while_the_callbacks_run) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Completion mode alternates from round to round, so both are closed under load.
        mm_faults::set_completion(round % 2 == 0 ? mm_faults::completion_t::later
                                                 : mm_faults::completion_t::at_once);
        ASSERT_EQ(in->open(pool), 0);
        ASSERT_EQ(in->start(), 0);
        ASSERT_EQ(out->open(), 0);
        ASSERT_EQ(out->start(), 0);
        if (round % 3 == 0) {
            mm_faults::hold_completions(); // the pool fills with records in flight
        }

        std::atomic<bool> stop{false};
        std::atomic<int> read_count{0};
        std::mutex send_lock; // calls on one output device never overlap
        std::thread feeder([&] { feed_until(stop); });
        std::thread reader([&] {
            records got;
            while (!stop) {
                // Refused reads are not counted; got is cleared either way.
                if (in->read(got) == 0) {
                    read_count += static_cast<int>(got.size());
                }
                got.clear();
                std::this_thread::yield();
            }
        });
        auto writer = [&](std::uint8_t tag) {
            for (int i = 0; i < 200; ++i) {
                boost::shared_ptr<midi_msg_t> msg;
                // With the pool empty this pass is skipped, so a writer may send fewer than 200
                // records.
                if (pool->allocate(msg) != 0) {
                    std::this_thread::yield();
                    continue;
                }
                const std::uint8_t sysex[] = {0xF0, 0x7D, tag, static_cast<std::uint8_t>(i & 0x7F),
                                              0xF7};
                ASSERT_EQ(msg->set_sysex(sysex, sizeof sysex, 0, 0), 0);
                // The record is filled before the lock is taken; only the write itself is
                // serialized.
                std::lock_guard<std::mutex> held(send_lock);
                const int result = out->write(msg);
                EXPECT_TRUE(result == 0 || result == -8) << result;
            }
        };
        std::thread writer_a(writer, std::uint8_t{1});
        std::thread writer_b(writer, std::uint8_t{2});
        writer_a.join();
        writer_b.join();
        // In held rounds the pool can be all in flight, leaving the input no record to fill, so
        // reads there are neither waited for nor checked.
        if (round % 3 != 0) {
            // Let the reader get something before the end, however slow the machine.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (read_count == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Close while bytes still pour in and sends may still be in flight.
        stop = true;
        // The reader has stopped before close, so only the feeder and the layer's thread still
        // touch the input.
        reader.join();
        EXPECT_EQ(in->close(), 0);
        feeder.join();
        // Closed with completions possibly still held; they are released only after both devices
        // have closed.
        EXPECT_EQ(out->close(), 0);
        mm_faults::release_completions();
        mm_layer::drain();
        if (round % 3 != 0) {
            EXPECT_GT(read_count.load(), 0);
        }
        // Whatever the order of close, completion and drain, every record is back in the pool.
        EXPECT_EQ(pool->in_use(), 0) << "a record was lost";
    }
    // At least one write reached the far side over all the rounds.
    EXPECT_GT(peer.received.load(), 0);
}

TEST_F(threads_test, stopping_and_starting_while_data_arrives) {
    // Open but never left started across the loop, while the feeder sends whether or not input is
    // running.
    ASSERT_EQ(in->open(pool), 0);
    std::atomic<bool> stop{false};
    std::thread feeder([&] { feed_until(stop); });
    records got;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(in->start(), 0);
        std::this_thread::yield();
        // A read straight after start succeeds, whatever the callback is doing at that moment.
        ASSERT_EQ(in->read(got), 0);
        got.clear();
        ASSERT_EQ(in->stop(), 0);
    }
    EXPECT_EQ(in->close(), 0);
    // The feeder stops only after close, so bytes keep arriving during the close.
    stop = true;
    feeder.join();
    mm_layer::drain();
    // Bytes that arrived between stops and starts left no record out of the pool.
    EXPECT_EQ(pool->in_use(), 0);
}

} // namespace
