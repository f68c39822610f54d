/*
 * Tests the listing of Win32 MIDI ports. Each list call appends a closed device for each port
 * whose capabilities can be read, named after the port, and a device keeps the number of its own
 * port even when an earlier port is left out. mm_faults is reset before and after each test, so no
 * refusal carries over into another test.
 */
#include "midi/win32/win32_midi_ports.h"
#include "platform/mm_faults.h"
#include "platform/mm_layer.h"
#include "platform/virtual_ports.h"
#include "tests/platform/layer_probe.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using inputs = std::vector<boost::shared_ptr<midi_input_dev_t>>;
using outputs = std::vector<boost::shared_ptr<midi_output_dev_t>>;

class ports_test : public ::testing::Test {
protected:
    void SetUp() override { mm_faults::reset(); }
    void TearDown() override { mm_faults::reset(); }
};

TEST_F(ports_test, no_ports_lists_nothing) {
    ASSERT_EQ(mm::midiInGetNumDevs(), 0u) << "this test runs with no port pair alive";
    inputs in;
    outputs out;
    EXPECT_EQ(list_win32_midi_input_devs(in), 0);
    EXPECT_EQ(list_win32_midi_output_devs(out), 0);
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(out.empty());
}

TEST_F(ports_test, every_port_is_listed_closed_with_its_narrowed_name) {
    layer_probe::peer_t peer_a;
    layer_probe::peer_t peer_b;
    virtual_ports::port_pair_t a("TCAT Dice EVM Platform", peer_a);
    // U+0141 and U+00F3: the low bytes 0x41 and 0xF3, no conversion.
    virtual_ports::port_pair_t b("\xC5\x81\xC3\xB3"
                                 "dz",
                                 peer_b);
    inputs in;
    // The list appends, so this entry stays at index 0 and the two listed inputs follow it.
    in.push_back(nullptr); // the lists append
    outputs out;
    ASSERT_EQ(list_win32_midi_input_devs(in), 0);
    ASSERT_EQ(list_win32_midi_output_devs(out), 0);
    ASSERT_EQ(in.size(), 3u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(in[1]->name(), "TCAT Dice EVM Platform");
    EXPECT_EQ(in[2]->name(), "A\xF3"
                             "dz");
    EXPECT_EQ(out[0]->name(), "TCAT Dice EVM Platform");
    EXPECT_EQ(out[1]->name(), "A\xF3"
                              "dz");
    std::vector<boost::shared_ptr<midi_msg_t>> records;
    // Listed devices refuse read and start with one and the same code until they are opened.
    EXPECT_EQ(in[1]->read(records), -2) << "listed devices are closed";
    EXPECT_EQ(out[1]->start(), -2);
}

TEST_F(ports_test, a_port_whose_capabilities_fail_is_left_out_and_the_others_keep_their_numbers) {
    layer_probe::peer_t peer_a;
    layer_probe::peer_t peer_b;
    virtual_ports::port_pair_t a("first", peer_a);
    virtual_ports::port_pair_t b("second", peer_b);
    // Only pair a's capability queries are refused, so a drops out of both lists.
    mm_faults::refuse(mm_faults::call_t::in_caps, mm::MMSYSERR_NODRIVER, 1, a.input_port_number());
    mm_faults::refuse(mm_faults::call_t::out_caps, mm::MMSYSERR_NODRIVER, 1,
                      a.output_port_number());
    inputs in;
    outputs out;
    ASSERT_EQ(list_win32_midi_input_devs(in), 0);
    ASSERT_EQ(list_win32_midi_output_devs(out), 0);
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0]->name(), "second");
    EXPECT_EQ(out[0]->name(), "second");
    // The listed device still reaches port "second", not the first number.
    ASSERT_EQ(out[0]->open(), 0);
    ASSERT_EQ(out[0]->start(), 0);
    auto pool = make_midi_msg_pool(1, 8);
    boost::shared_ptr<midi_msg_t> msg;
    ASSERT_EQ(pool->allocate(msg), 0);
    // A note on for channel 0, key 1 and velocity 2, which the far side sees as 90 01 02.
    msg->set_note_on(0, 1, 2, 0, 0);
    EXPECT_EQ(out[0]->write(msg), 0);
    // Nothing reached pair a, whose port number would have come first.
    EXPECT_TRUE(peer_a.messages().empty());
    EXPECT_EQ(peer_b.messages(), std::vector<std::string>{"90 01 02"});
    EXPECT_EQ(out[0]->close(), 0);
}

} // namespace
