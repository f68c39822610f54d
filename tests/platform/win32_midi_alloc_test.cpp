// Counts, through replaced global allocation functions, what the layer's thread
// allocates while the devices' callbacks run on it, and what every thread
// allocates while messages go in and out.

#include "midi/midi_msg_pool.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "platform/mm_faults.h"
#include "platform/mm_layer.h"
#include "platform/virtual_ports.h"
#include "tests/platform/allocation_counter.h"
#include "tests/platform/layer_probe.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using records = std::vector<boost::shared_ptr<midi_msg_t>>;

// Takes what the program sends without writing it down: the peer's side
// allocates nothing either.
class counting_peer_t : public virtual_ports::peer_t {
public:
    void receive(const std::uint8_t*, std::size_t size) override { bytes += size; }
    std::atomic<std::size_t> bytes{0};
};

class no_alloc_test : public ::testing::Test {
protected:
    void SetUp() override {
        mm_faults::reset();
        ASSERT_EQ(
            make_win32_midi_input_dev(static_cast<std::uint32_t>(pair.input_port_number()), in), 0);
        ASSERT_EQ(
            make_win32_midi_output_dev(static_cast<std::uint32_t>(pair.output_port_number()), out),
            0);
        ASSERT_EQ(in->open(pool), 0);
        ASSERT_EQ(in->start(), 0);
        ASSERT_EQ(out->open(), 0);
        ASSERT_EQ(out->start(), 0);
        read.reserve(256);
    }
    void TearDown() override {
        (void)allocation_counter::stop();
        EXPECT_EQ(in->close(), 0);
        EXPECT_EQ(out->close(), 0);
        mm_faults::reset();
        EXPECT_EQ(pool->in_use(), 0);
    }

    // Short messages, a 108-byte SysEx and a SysEx longer than one buffer
    // reach the input; SysEx records go out and complete on the layer's thread.
    void stream(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            pair.send_to_program(bytes.data(), bytes.size());
            pair.send_to_program(long_sysex.data(), long_sysex.size());
            boost::shared_ptr<midi_msg_t> msg;
            ASSERT_EQ(pool->allocate(msg), 0);
            ASSERT_EQ(msg->set_sysex(bytes.data() + 7, 108, 0, 0), 0);
            ASSERT_EQ(out->write(msg), 0);
            msg.reset();
            mm_layer::drain();
            ASSERT_EQ(in->read(read), 0);
            ASSERT_EQ(read.size(), 7u); // 3 short, 1 + 3 SysEx pieces
            read.clear();
        }
    }

    counting_peer_t peer;
    virtual_ports::port_pair_t pair{"No Alloc Port", peer};
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(64, 256);
    boost::shared_ptr<midi_input_dev_t> in;
    boost::shared_ptr<midi_output_dev_t> out;
    records read;
    // Made once: the streaming itself allocates nothing.
    const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> made = {0x90, 0x3C, 0x40, 0xB0, 0x07, 0x64, 0xF8, 0xF0};
        made.resize(made.size() + 106, 0x4D);
        made.push_back(0xF7);
        return made;
    }();
    const std::vector<std::uint8_t> long_sysex = [] {
        std::vector<std::uint8_t> made(600, 0x11);
        made.front() = 0xF0;
        made.back() = 0xF7;
        return made;
    }();
};

TEST_F(no_alloc_test, the_callbacks_allocate_nothing) {
    stream(3); // first use of everything
    allocation_counter::start(mm_layer::delivery_thread_id());
    stream(200);
    EXPECT_EQ(allocation_counter::stop(), 0);
}

// Bytes handed to the layer by a driver on its own thread are queued without
// an allocation too, as are send completions.
TEST_F(no_alloc_test, the_whole_path_allocates_nothing_on_any_thread) {
    stream(3);
    allocation_counter::start();
    stream(200);
    EXPECT_EQ(allocation_counter::stop(), 0);
}

TEST_F(no_alloc_test, the_count_sees_an_allocating_callback_on_that_thread) {
    // The recorder writes each notification down in a growing vector.
    layer_probe::peer_t other_peer;
    virtual_ports::port_pair_t other{"Counting Check Port", other_peer};
    layer_probe::recorder_t recorder;
    mm::HMIDIIN raw = nullptr;
    ASSERT_EQ(mm::midiInOpen(&raw, static_cast<mm::UINT>(other.input_port_number()),
                             layer_probe::recorder_t::in_callback(), recorder.instance(),
                             mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStart(raw), mm::MMSYSERR_NOERROR);
    allocation_counter::start(mm_layer::delivery_thread_id());
    const std::uint8_t note[] = {0x90, 0x3C, 0x40};
    for (int i = 0; i < 10; ++i) {
        other.send_to_program(note, sizeof note);
    }
    mm_layer::drain();
    EXPECT_GT(allocation_counter::stop(), 0);
    EXPECT_EQ(mm::midiInClose(raw), mm::MMSYSERR_NOERROR);
}

} // namespace
