// zelphgain-box where no sequencer is needed or there is none (this host).
#include "tests/alsa/child_process.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The help text must name every misbehaviour option and the port name the box uses, with exit
// status 0.
TEST(zelphgain_box, help_lists_the_misbehaviour_options_and_ends_well) {
    child_process_t box({ZG_BOX_PROGRAM, "--help"});
    ASSERT_TRUE(box.started());
    EXPECT_EQ(box.wait_for_exit(10s), 0);
    for (const char* option : {"--silent-after", "--late", "--no-array", "--box-status-zero",
                               "--bad-calibration", "TCAT Dice EVM Platform MIDI 1"}) {
        EXPECT_NE(box.output().find(option), std::string::npos) << option;
    }
}

TEST(zelphgain_box, a_wrong_option_or_argument_is_refused) {
    // "--late" with nothing after it is refused like an unknown option or a stray argument.
    for (const char* wrong : {"--no-such-option", "stray", "--late"}) {
        SCOPED_TRACE(wrong);
        child_process_t box({ZG_BOX_PROGRAM, wrong});
        ASSERT_TRUE(box.started());
        // Refusal means exit status 2 and a usage line on standard error.
        EXPECT_EQ(box.wait_for_exit(10s), 2);
        EXPECT_NE(box.errors().find("usage: zelphgain-box"), std::string::npos);
    }
}

TEST(zelphgain_box, without_a_sequencer_says_so_and_fails) {
    // On a machine with a sequencer device the box would start normally, so the test only runs
    // where there is none.
    if (access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a sequencer";
    }
    child_process_t box({ZG_BOX_PROGRAM});
    ASSERT_TRUE(box.started());
    // Without a sequencer the box exits with 1 and names the ALSA sequencer in its message.
    EXPECT_EQ(box.wait_for_exit(10s), 1);
    EXPECT_NE(box.errors().find("ALSA sequencer"), std::string::npos) << box.errors();
}

} // namespace
