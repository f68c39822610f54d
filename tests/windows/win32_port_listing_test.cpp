// The devices' port listing on the system's own MIDI services. On Linux this
// runs under wine, which shows no MIDI port: an empty list is a valid result
// and is reported as such.

#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "midi/win32/win32_midi_ports.h"
#include "platform/mm_api.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

template <typename Caps>
std::string low_bytes(const Caps& caps) {
    std::string name;
    for (std::size_t i = 0; i < mm::MAXPNAMELEN && caps.szPname[i] != u'\0'; ++i) {
        name += static_cast<char>(caps.szPname[i] & 0xFF);
    }
    return name;
}

TEST(Win32PortListing, ListsEveryPortTheSystemShowsClosedAndByName) {
    std::vector<boost::shared_ptr<midi_input_dev_t>> inputs;
    ASSERT_EQ(list_win32_midi_input_devs(inputs), 0);
    std::vector<boost::shared_ptr<midi_output_dev_t>> outputs;
    ASSERT_EQ(list_win32_midi_output_devs(outputs), 0);

    ASSERT_EQ(inputs.size(), mm::midiInGetNumDevs());
    ASSERT_EQ(outputs.size(), mm::midiOutGetNumDevs());
    if (inputs.empty() && outputs.empty()) {
        std::printf("no MIDI ports visible\n");
    }

    std::vector<boost::shared_ptr<midi_msg_t>> received;
    for (mm::UINT d = 0; d < inputs.size(); ++d) {
        const midi_input_dev_t& dev = *inputs[d];
        std::printf("MIDI input %u: \"%s\"\n", d, dev.name().c_str());
        mm::MIDIINCAPSW caps{};
        ASSERT_EQ(mm::midiInGetDevCapsW(d, &caps, sizeof caps), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(dev.name(), low_bytes(caps));
        EXPECT_EQ(inputs[d]->start(), midi_result::not_open);
        EXPECT_EQ(inputs[d]->read(received), midi_result::not_open);
    }
    for (mm::UINT d = 0; d < outputs.size(); ++d) {
        const midi_output_dev_t& dev = *outputs[d];
        std::printf("MIDI output %u: \"%s\"\n", d, dev.name().c_str());
        mm::MIDIOUTCAPSW caps{};
        ASSERT_EQ(mm::midiOutGetDevCapsW(d, &caps, sizeof caps), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(dev.name(), low_bytes(caps));
        EXPECT_EQ(outputs[d]->start(), midi_result::not_open);
    }
    EXPECT_TRUE(received.empty());
}

TEST(Win32PortListing, PortPastTheLastIsRefusedAndStaysClosed) {
    const boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(4, 256);

    boost::shared_ptr<midi_input_dev_t> in;
    ASSERT_EQ(make_win32_midi_input_dev(mm::midiInGetNumDevs(), in), 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->open(pool), midi_result::open_refused);
    EXPECT_EQ(in->start(), midi_result::not_open);
    EXPECT_EQ(in->close(), 0);
    EXPECT_EQ(pool->in_use(), 0);

    boost::shared_ptr<midi_output_dev_t> out;
    ASSERT_EQ(make_win32_midi_output_dev(mm::midiOutGetNumDevs(), out), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->open(), midi_result::open_refused);
    boost::shared_ptr<midi_msg_t> msg;
    ASSERT_EQ(pool->allocate(msg), 0);
    ASSERT_EQ(msg->set_short(0x90, 0x3C, 0x7F, 0, 0), 0);
    EXPECT_EQ(out->write(msg), midi_result::not_open);
    EXPECT_EQ(out->close(), 0);
    msg.reset();
    EXPECT_EQ(pool->in_use(), 0);
}

} // namespace
