// Counts, through replaced global allocation functions, what every thread
// allocates while messages go out through the ALSA driver and come back
// through the kernel's Midi Through port: the devices, the layer, the
// driver's thread and alsa-lib together.
#include "midi/midi_msg_pool.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "tests/alsa/seq_peer.h"
#include "tests/platform/allocation_counter.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using records = std::vector<boost::shared_ptr<midi_msg_t>>;

// Runs against the kernel's Midi Through port, which sends every event written to it back to its
// input, so each write pair comes back as one read. SetUp asserts each step, so a missing port
// ends the test before any counting starts.
class driver_alloc_test : public ::testing::Test {
protected:
    void SetUp() override {
        const int in_number = seq_peer::number_of(seq_peer::input_names(), "Midi Through Port-0");
        const int out_number = seq_peer::number_of(seq_peer::output_names(), "Midi Through Port-0");
        ASSERT_NE(in_number, -1);
        ASSERT_NE(out_number, -1);
        ASSERT_EQ(make_win32_midi_input_dev(static_cast<std::uint32_t>(in_number), in), 0);
        ASSERT_EQ(make_win32_midi_output_dev(static_cast<std::uint32_t>(out_number), out), 0);
        ASSERT_EQ(in->open(pool), 0);
        ASSERT_EQ(in->start(), 0);
        ASSERT_EQ(out->open(), 0);
        ASSERT_EQ(out->start(), 0);
        // Reserved up front so that read() appending records does not grow the vector inside the
        // counted rounds.
        read.reserve(256);
    }
    // Stops the count first, in case a failed assertion left it running. An in_use() of 0 then
    // shows that every message went back to the pool.
    void TearDown() override {
        (void)allocation_counter::stop();
        EXPECT_EQ(in->close(), 0);
        EXPECT_EQ(out->close(), 0);
        EXPECT_EQ(pool->in_use(), 0);
    }

    // A 108-byte SysEx and a note out; both back in. False when they do not
    // come back within seconds.
    bool round_trip() {
        boost::shared_ptr<midi_msg_t> msg;
        if (pool->allocate(msg) != 0 || msg->set_sysex(sysex.data(), 108, 0, 0) != 0 ||
            out->write(msg) != 0) {
            return false;
        }
        msg.reset();
        if (pool->allocate(msg) != 0 || msg->set_note_on(0, 0x3C, 0x40, 0, 0) != 0 ||
            out->write(msg) != 0) {
            return false;
        }
        msg.reset();
        std::size_t bytes = 0;
        const bool back = seq_peer::eventually(
            [&] {
                in->read(read);
                bytes = 0;
                for (const auto& record : read) {
                    bytes += static_cast<std::size_t>(record->length());
                }
                // 108 SysEx bytes plus 3 note bytes. The wait ends at "at least" this many, so a
                // surplus still ends it and then fails the exact check below.
                return bytes >= 111;
            },
            std::chrono::seconds(5));
        read.clear();
        return back && bytes == 111;
    }

    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(64, 256);
    boost::shared_ptr<midi_input_dev_t> in;
    boost::shared_ptr<midi_output_dev_t> out;
    records read;
    const seq_peer::bytes_t sysex = seq_peer::sysex_108(3);
};

TEST_F(driver_alloc_test, messages_through_the_kernel_allocate_nothing_on_any_thread) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(round_trip()); // first use of everything
    }
    allocation_counter::start();
    constexpr int rounds = 200;
    int done = 0;
    // Stops at the first failed trip, so a lost message shows in done instead of costing five
    // seconds in each of the 200 rounds.
    while (done < rounds && round_trip()) {
        ++done;
    }
    const long allocations = allocation_counter::stop();
    EXPECT_EQ(done, rounds);
    EXPECT_EQ(allocations, 0) << "allocations in " << rounds << " round trips of 2 messages";
}

TEST_F(driver_alloc_test, the_count_sees_allocations_on_any_thread) {
    allocation_counter::start();
    // The allocation happens on a thread other than the one that started the count, so a count
    // above zero shows the counter sees every thread.
    std::thread([] { delete new int(1); }).join();
    EXPECT_GT(allocation_counter::stop(), 0);
}

} // namespace
