// A machine without the sequencer (no /dev/snd/seq): the ALSA driver lists no
// port and says so once on standard error; nothing crashes.
#include "midi/win32/win32_midi_ports.h"
#include "platform/mm_api.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(no_sequencer, lists_no_port_and_says_why_once) {
    if (access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a sequencer";
    }
    testing::internal::CaptureStderr();
    const mm::UINT inputs = mm::midiInGetNumDevs();
    const mm::UINT outputs = mm::midiOutGetNumDevs();
    std::vector<boost::shared_ptr<midi_input_dev_t>> in;
    std::vector<boost::shared_ptr<midi_output_dev_t>> out;
    EXPECT_EQ(list_win32_midi_input_devs(in), 0);
    EXPECT_EQ(list_win32_midi_output_devs(out), 0);
    mm::HMIDIOUT handle = nullptr;
    EXPECT_EQ(mm::midiOutOpen(&handle, 0, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_BADDEVICEID);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(inputs, 0u);
    EXPECT_EQ(outputs, 0u);
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("ALSA sequencer"), std::string::npos) << said;
}

} // namespace
