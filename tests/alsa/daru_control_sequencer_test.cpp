// The program's control thread on the ALSA driver against zelphgain-box, a
// process of its own, through the kernel sequencer: as a user on Linux meets
// the program with the box.
#include "tests/alsa/child_process.h"
#include "tests/alsa/seq_peer.h"
#include "tests/control/control_probe.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Room for start-up and for the driver's thread to notice sequencer announcements on a loaded
// machine.
constexpr auto patience = 20s;

// The box counts as present only when its port name appears among both the input and the output
// devices.
bool box_listed() {
    return box_port::last_match(seq_peer::input_names(), box_port::default_name) &&
           box_port::last_match(seq_peer::output_names(), box_port::default_name);
}

class control_on_sequencer : public ::testing::Test {
protected:
    void SetUp() override {
        // The box of the test before may still be on its way out.
        ASSERT_TRUE(seq_peer::eventually([] { return !box_listed(); }, 10s));
    }

    void start_box() {
        // The box runs as a separate process, started with no arguments.
        box = std::make_unique<child_process_t>(std::vector<std::string>{ZG_BOX_PROGRAM});
        ASSERT_TRUE(box->started());
        // On failure the box's standard error is printed with the assertion.
        ASSERT_TRUE(seq_peer::eventually(box_listed, 10s)) << box->errors();
    }

    void start_control() {
        control = std::make_unique<ControlProbe>();
        // The log is attached before start(), so signals from the thread's first moments are
        // recorded too.
        heard = std::make_unique<SignalLog>(*control);
        // A second owner of the pool keeps it alive after the probe is destroyed, so end_control
        // can still count its records.
        pool = control->pool;
        control->start();
    }

    // Ends the control thread as the window does; every record must be back.
    void end_control() {
        // Destroying the probe ends the control thread before the pool is checked.
        control.reset();
        EXPECT_EQ(pool->in_use(), 0);
    }

    std::unique_ptr<child_process_t> box;
    std::unique_ptr<ControlProbe> control;
    std::unique_ptr<SignalLog> heard;
    boost::shared_ptr<midi_msg_pool_t> pool;
};

TEST_F(control_on_sequencer, start_up_gain_and_mute_reach_the_array) {
    start_box();
    start_control();
    // The last of the four start-up confirmations is awaited first, so the complete list can then
    // be compared in order.
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    EXPECT_EQ(heard->entries(), (std::vector<std::string>{"confirm 10004 1", "confirm 30001 1",
                                                          "confirm 11000 1", "confirm 80000 1"}));
    EXPECT_TRUE(box->wait_for_output("set-up 000001FE\n", patience)) << box->output();

    // 12 dB per capsule shows up on the box as 219 in all 32 entries of the gain table.
    ASSERT_EQ(control->setGain(12.0f, false), 0);
    EXPECT_TRUE(box->wait_for_output("gain table 32 × 219 (12.0 dB)\n", patience)) << box->output();
    // Mute sends a table of zeros, printed by the box as -97.5 dB.
    ASSERT_EQ(control->mute(), 0);
    EXPECT_TRUE(box->wait_for_output("gain table 32 × 0 (-97.5 dB)\n", patience)) << box->output();
    // No request may be left waiting once both answers are back.
    EXPECT_TRUE(seq_peer::eventually([this] { return control->pending().isEmpty(); }, patience));
    EXPECT_EQ(heard->count("connection problems"), 0u);
    end_control();
    box->signal(SIGTERM);
    EXPECT_EQ(box->wait_for_exit(patience), 0);
}

TEST_F(control_on_sequencer, a_box_killed_mid_run_is_a_lost_connection_without_a_hang) {
    start_box();
    start_control();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    // SIGKILL gives no chance to remove the port cleanly, so wait_for_exit reports -1 for a death
    // by signal.
    box->signal(SIGKILL);
    EXPECT_EQ(box->wait_for_exit(patience), -1);
    // The ports must be gone from the lists before the next request, so that request meets the
    // lost connection.
    ASSERT_TRUE(seq_peer::eventually([] { return !box_listed(); }, 10s));
    (void)control->setGain(3.0f, false);
    EXPECT_TRUE(heard->waitFor("connection problems", patience));
    const auto before = std::chrono::steady_clock::now();
    end_control();
    // Ending the control thread must not wait on the dead box; five seconds is the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(heard->count("connection problems"), 1u);
}

TEST_F(control_on_sequencer, a_box_started_after_the_program_leaves_one_lost_connection) {
    start_control();
    // With no box at all the program reports the lost connection on its own.
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    start_box();
    // Two seconds give a box that appears late the chance to produce more entries; none may come.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(heard->entries(), std::vector<std::string>{"connection problems"});
    end_control();
}

} // namespace
