/*
 * Drives the control thread against an emulated box attached as MIDI ports. It checks what the box
 * received, through box_test::recorder_t, against what the thread emitted, through SignalLog. In
 * the ControlThread fixture, attach() builds the box, recorder and port attachment, and start()
 * creates and starts the probe. TearDown destroys them in reverse order, control first, and clears
 * refusals set with mm_faults, so table tests call it between rows. mm_faults makes chosen
 * platform MIDI calls fail a given number of times.
 */
#include "box_recorder.h"
#include "control/mscp.h"
#include "control_probe.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"
#include "platform/mm_faults.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using emulated_box::behaviour_t;
using emulated_box::box_t;
using emulated_box::port_attachment_t;
using emulated_box::received_t;
using log_t = std::vector<std::string>;

// Generous: the machine may be loaded and the run may be under a sanitizer.
constexpr auto patience = 20s;

// The four confirmations of a start-up where every answer is good, in the order the answers cause
// them: status, array presence, box state and calibration.
const log_t healthyStartUp = {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1",
                              "confirm 80000 1"};

// One line per received message: id, command and address in hex, then destination and source as
// two hex digits, then any payload; a message that failed to parse is just "invalid".
std::string describe(const received_t& message) {
    if (!message.valid) {
        return "invalid";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%u %s %X @%02X from %02X", message.id,
                  message.command.c_str(), message.address, message.destination, message.source);
    return message.payload.empty() ? std::string(text) : std::string(text) + " " + message.payload;
}

log_t describeAll(const std::vector<received_t>& messages) {
    log_t lines;
    for (const auto& message : messages) {
        lines.push_back(describe(message));
    }
    return lines;
}

// The code the array expects for a gain in dB, from the definition of its steps.
int expectedCode(float gain) {
    // Codes step by 0.5 dB from -97.5 dB, rounded to nearest: 12 dB gives 2*(12+97.5)+0.5 = 219.5,
    // cut to 219, and -3 dB gives 189. Below -97 dB the code is 0, and above 30 dB it is 255.
    if (gain < -97.0f) {
        return 0;
    }
    if (gain > 30.0f) {
        return 255;
    }
    return static_cast<int>(2.0 * (static_cast<double>(gain) + 97.5) + 0.5);
}

// Polls `condition` until it holds; false once `patience` has passed.
bool eventually(const std::function<bool()>& condition) {
    // Checks every 10 ms; pending() and lastUsedId() take the send lock, so they may be polled
    // here while the thread runs.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ControlThread : public testing::Test {
protected:
    // The box is made first because the recorder and attachment refer to it; the recorder is in
    // place before the ports appear, so it sees every message.
    void attach(const behaviour_t& behaviour = behaviour_t{}) {
        box = std::make_unique<box_t>(behaviour);
        recorder = std::make_unique<box_test::recorder_t>(*box);
        attachment = std::make_unique<port_attachment_t>(*box);
    }

    // The SignalLog is connected before the thread starts, so no early confirmation is missed.
    void start() {
        control = std::make_unique<ControlProbe>();
        heard = std::make_unique<SignalLog>(*control);
        control->start(QThread::LowPriority);
    }

    // `from` is a recorder size taken earlier, so only messages after that point count.
    bool boxReceived(const std::string& command, std::uint32_t address, std::size_t from = 0) {
        return recorder->wait_for(
            [&](const received_t& m) { return m.command == command && m.address == address; },
            patience, from);
    }

    // Control goes first because its destructor stops the thread, which then ends before its ports
    // and the box are taken away. Resetting pointers that are already empty does nothing, so a
    // second call is harmless.
    void TearDown() override {
        control.reset();
        attachment.reset();
        recorder.reset();
        box.reset();
        mm_faults::reset();
    }

    std::unique_ptr<box_t> box;
    std::unique_ptr<box_test::recorder_t> recorder;
    std::unique_ptr<port_attachment_t> attachment;
    std::unique_ptr<ControlProbe> control;
    std::unique_ptr<SignalLog> heard;
};

TEST_F(ControlThread, StartUpInTheOrderTheAnswersCauseIt) {
    attach();
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    // Stopped before reading, so the logs and the probe's state are final.
    control->stopAndWait();

    EXPECT_EQ(heard->entries(), healthyStartUp);
    // Ids run from 1 to 8 with no gaps; the first three go to destination 01 and the rest to 0A.
    // Message 4 carries the value setup_value reads back. Message 6 carries 64 zeros, two hex
    // digits for each of the 32 aux entries.
    EXPECT_EQ(describeAll(recorder->messages()),
              (log_t{"1 RQ 10004 @01 from 00", "2 RQ 30001 @01 from 00", "3 RQ 11000 @01 from 00",
                     "4 CH 4F706 @0A from 00 000001FE", "5 RQ 80000 @0A from 00",
                     "6 CH 90001 @0A from 00 " + std::string(64, '0'), "7 RQ 80020 @0A from 00",
                     "8 RQ 80040 @0A from 00"}));
    EXPECT_EQ(box->setup_value(), 0x1FEu);
    EXPECT_EQ(box->aux_table(), std::vector<int>(32, 0));
    EXPECT_EQ(control->boxPresent, 1);
    EXPECT_EQ(control->boxState, 1);
    EXPECT_EQ(control->micPresent, 1);
    EXPECT_TRUE(control->pending().isEmpty());

    // The offsets the array holds, capsule 0 first.
    const auto offsets = emulated_box::default_capsule_offsets();
    ASSERT_EQ(control->calibration.capsuleOffsets.size(), 32u);
    for (std::size_t c = 0; c < 32; ++c) {
        // Each offset the box holds, in 1/4096 dB, arrives as that number divided by 4096 dB.
        EXPECT_FLOAT_EQ(control->calibration.capsuleOffsets[c],
                        static_cast<float>(offsets[c]) / 4096.0f);
    }
}

TEST_F(ControlThread, GainTablesReachTheArray) {
    attach();
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));

    // The recorder size before the call, so the wait below ignores the start-up messages.
    std::size_t seen = recorder->size();
    ASSERT_EQ(control->setGain(12.0f, false), 0);
    ASSERT_TRUE(boxReceived("CH", 0x90000, seen));
    // 12 dB for every capsule is code 219, as worked out in expectedCode.
    EXPECT_EQ(box->gain_table(), std::vector<int>(32, 219));

    // With the calibration: each capsule's offset added, capsules swapped in pairs.
    const auto offsets = emulated_box::default_capsule_offsets();
    std::vector<int> calibrated;
    for (std::size_t k = 0; k < 16; ++k) {
        // Table position 2k takes capsule 2k+1, and position 2k+1 takes capsule 2k.
        for (const std::size_t capsule : {2 * k + 1, 2 * k}) {
            calibrated.push_back(
                expectedCode(-3.0f + static_cast<float>(offsets[capsule]) / 4096.0f));
        }
    }
    // If the default offsets all rounded away, the calibrated table would equal the plain one and
    // prove nothing.
    ASSERT_NE(calibrated, std::vector<int>(32, expectedCode(-3.0f))) << "offsets make a difference";
    seen = recorder->size();
    ASSERT_EQ(control->setGain(-3.0f, true), 0);
    ASSERT_TRUE(boxReceived("CH", 0x90000, seen));
    EXPECT_EQ(box->gain_table(), calibrated);

    seen = recorder->size();
    ASSERT_EQ(control->mute(), 0);
    ASSERT_TRUE(boxReceived("CH", 0x90000, seen));
    // mute() sends code 0 for every capsule.
    EXPECT_EQ(box->gain_table(), std::vector<int>(32, 0));

    // Every table is answered: nothing stays pending, no problem is reported.
    EXPECT_TRUE(eventually([&] { return control->pending().isEmpty(); }));
    control->stopAndWait();
    // Counted after the stop, so no late report can arrive after the check.
    EXPECT_EQ(heard->count("connection problems"), 0u);
}

// What the box reports or how it answers changes what is confirmed, in order.
TEST_F(ControlThread, ConfirmationsFollowTheBox) {
    // Builds a behaviour from the defaults with one change applied.
    auto behaviour = [](auto change) {
        behaviour_t b;
        change(b);
        return b;
    };
    const struct {
        const char* name;
        behaviour_t behaviour;
        log_t expected;
    } rows[] = {
        {"healthy", behaviour_t{}, healthyStartUp},
        {"every_answer_er", behaviour([](behaviour_t& b) { b.answer_type = 5; }), healthyStartUp},
        {"every_answer_al", behaviour([](behaviour_t& b) { b.answer_type = 6; }), healthyStartUp},
        {"noise_on_the_line", behaviour([](behaviour_t& b) {
             b.noise = {true, true, true, true};
         }),
         healthyStartUp},
        {"late_answers", behaviour([](behaviour_t& b) { b.answer_delay = 100ms; }), healthyStartUp},
        {"short_pieces",
         behaviour([](behaviour_t& b) { b.piece_bytes = 20; }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
        {"very_short_pieces",
         behaviour([](behaviour_t& b) { b.piece_bytes = 7; }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
        {"odd_pieces",
         behaviour([](behaviour_t& b) { b.odd_pieces = true; }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
        {"box_status_zero",
         behaviour([](behaviour_t& b) { b.box_status = 0; }),
         {"confirm 10004 0", "confirm 30001 1", "confirm 80000 1"}},
        {"box_state_5",
         behaviour([](behaviour_t& b) { b.box_state = 5; }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 -2", "confirm 80000 1"}},
        {"no_array",
         behaviour([](behaviour_t& b) { b.array_present = 0; }),
         {"confirm 10004 1", "confirm 30001 0", "confirm 11000 1"}},
        {"calibration_format_2",
         behaviour([](behaviour_t& b) {
             // Three rows build a record from the default offsets and vary only the header triple
             // passed here; each ends the start-up with 80000 0.
             b.calibration = emulated_box::make_calibration_record(
                 emulated_box::default_capsule_offsets(), {2, 0x44, 1});
         }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
        {"calibration_length_45",
         behaviour([](behaviour_t& b) {
             b.calibration = emulated_box::make_calibration_record(
                 emulated_box::default_capsule_offsets(), {1, 0x45, 1});
         }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
        {"calibration_version_2",
         behaviour([](behaviour_t& b) {
             b.calibration = emulated_box::make_calibration_record(
                 emulated_box::default_capsule_offsets(), {1, 0x44, 2});
         }),
         {"confirm 10004 1", "confirm 30001 1", "confirm 11000 1", "confirm 80000 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        attach(row.behaviour);
        start();
        // Waits for as many entries as the row expects; the comparison below then catches any
        // extra or missing one.
        EXPECT_TRUE(heard->waitForSize(row.expected.size(), patience));
        // Whatever else was coming has come once every message is answered.
        EXPECT_TRUE(eventually([&] { return control->pending().isEmpty(); }));
        control->stopAndWait();
        EXPECT_EQ(heard->entries(), row.expected);
        // Each row gets a fresh box, control and log; the fixture's own TearDown runs again after
        // the last row.
        TearDown();
    }
}

TEST_F(ControlThread, SilentBoxIsReportedOnceAndLaterAnswersAreHandled) {
    behaviour_t silent;
    // With silent_after_messages at 0, the box answers nothing from the first message on.
    silent.silent_after_messages = 0;
    attach(silent);
    const auto started = std::chrono::steady_clock::now();
    start();
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Eleven cycles that each sleep 200 ms.
    EXPECT_GE(elapsed, 2000ms);
    EXPECT_LT(elapsed, patience);
    // Requests that are given up are removed, not left pending.
    EXPECT_TRUE(control->pending().isEmpty());

    // Nothing pending, nothing more to report: wait out more than eleven cycles.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(heard->count("connection problems"), 1u);
    // Only the status and array presence queries reached the box: nothing is resent while it is
    // silent.
    EXPECT_EQ(box->received_count(), 2u);

    // The box wakes up and reports its status unasked.
    box->set_behaviour(behaviour_t{});
    std::uint8_t answer[mscp_message_size];
    // An RS answer with id 1 and status 1, although request 1 was given up: the thread still acts
    // on it and asks for the box state.
    ASSERT_EQ(mscp_build(answer, 0x01, 0x00, mscp_type_rs, 1, 0x10004, "00000001", 8), 0);
    box->inject(answer, sizeof answer);
    EXPECT_TRUE(heard->waitFor("confirm 11000 1", patience));
    control->stopAndWait();
    EXPECT_EQ(heard->entries(),
              (log_t{"connection problems", "confirm 10004 1", "confirm 11000 1"}));
    // Ids 1 and 2 went out at start-up, and 3 after the late answer.
    EXPECT_EQ(control->lastUsedId(), 3);
}

TEST_F(ControlThread, AnyCompleteMessageRestartsTheSilenceCount) {
    behaviour_t silent;
    silent.silent_after_messages = 0;
    attach(silent);
    start();
    // Messages that answer nothing, each valid MIDI: active sensing, and an
    // MSCP message damaged in its trailer.
    std::uint8_t damaged[mscp_message_size];
    ASSERT_EQ(mscp_build(damaged, 0x01, 0x00, mscp_type_rs, 1, 0x10004, "00000001", 8), 0);
    damaged[103] = 1;
    const std::uint8_t sensing[] = {0xFE};
    const auto until = std::chrono::steady_clock::now() + 4s;
    // Alternates the two every 100 ms for 4 s, so something complete arrives in every 200 ms
    // cycle.
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (i % 2 == 0) {
            box->inject(sensing, sizeof sensing);
        } else {
            box->inject(damaged, sizeof damaged);
        }
        std::this_thread::sleep_for(100ms);
    }
    // Four seconds is far beyond eleven empty cycles, yet none of them was empty.
    EXPECT_EQ(heard->count("connection problems"), 0u);
    // Neither kind answers a request, so both start-up requests are still waiting.
    EXPECT_EQ(control->pending(), (QList<int>{1, 2}));
    // Quiet from now on: the two requests are given up.
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    control->stopAndWait();
    EXPECT_EQ(heard->entries(), (log_t{"connection problems"}));
}

TEST_F(ControlThread, AnAnswerRemovesOnlyItsOwnId) {
    behaviour_t lossy;
    lossy.drop_every = 2; // the answer to the array presence query is lost
    attach(lossy);
    start();
    // The status answer arrives and leads to the box state query, whose answer also gets through.
    ASSERT_TRUE(heard->waitFor("confirm 11000 1", patience));
    // The answer's id goes once the dialogue has handled it.
    EXPECT_TRUE(eventually([&] { return control->pending() == QList<int>{2}; }));
    // The one unanswered message is given up after the silence limit.
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    EXPECT_TRUE(control->pending().isEmpty());
    control->stopAndWait();
    EXPECT_EQ(heard->entries(),
              (log_t{"confirm 10004 1", "confirm 11000 1", "connection problems"}));
}

TEST_F(ControlThread, NoPresenceQueryWhenTheStatusQueryCannotBeSent) {
    attach();
    // Only the first long send fails; the refusal is used up after one call.
    mm_faults::refuse(mm_faults::call_t::out_long, mm::MMSYSERR_ERROR, 1);
    start();
    // The id is used even though the send failed.
    ASSERT_TRUE(eventually([&] { return control->lastUsedId() == 1; }));
    // Several poll cycles: nothing more is sent, nothing is pending, nothing reported.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(control->lastUsedId(), 1);
    EXPECT_TRUE(control->pending().isEmpty());
    EXPECT_EQ(box->received_count(), 0u);
    // A failed status query is not reported as a connection problem.
    EXPECT_TRUE(heard->entries().empty());
    // The port itself works: the next send goes out.
    EXPECT_EQ(control->setGain(0.0f, false), 0);
    EXPECT_TRUE(boxReceived("CH", 0x90000));
    // The gain table carries id 2 and is the first message the box sees.
    EXPECT_EQ(recorder->messages().front().id, 2u);
}

TEST_F(ControlThread, MissingPortsAreReportedOnceAndTheThreadEnds) {
    // A port with more characters after the box's name is not the box's.
    box_t other;
    // Named like the box plus " 2", which box_port::matches rejects; there is no attach(), so no
    // port matches.
    port_attachment_t longer(other, std::string(emulated_box::box_port_name) + " 2");
    start();
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    // wait() returning true means the thread ended on its own.
    EXPECT_TRUE(control->wait(static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(patience).count())));
    EXPECT_EQ(heard->entries(), (log_t{"connection problems"}));
    EXPECT_EQ(other.received_count(), 0u);
    // Later gains find no port.
    EXPECT_EQ(control->setGain(0.0f, false), 9);
    EXPECT_EQ(control->mute(), 9);

    const auto before = std::chrono::steady_clock::now();
    // The thread has already ended, so destruction does not wait for a loop cycle.
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(ControlThread, PortsThatGoAwayAreReportedOnceAtTheNextSendAndTheThreadEnds) {
    attach();
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    // The box is unplugged: its ports leave the list.
    attachment.reset();
    std::this_thread::sleep_for(1s);
    // With no request outstanding, nothing notices the loss until something is sent.
    EXPECT_EQ(heard->count("connection problems"), 0u) << "nothing was waiting for an answer";

    // The send fails with 9, and that failure alone raises the report and ends the thread.
    EXPECT_EQ(control->setGain(3.0f, false), 9);
    ASSERT_TRUE(heard->waitFor("connection problems", patience));
    EXPECT_TRUE(control->wait(static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(patience).count())))
        << "the thread did not end";
    // A second failed send raises no second report.
    EXPECT_EQ(control->setGain(4.0f, false), 9);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(heard->entries().back(), "connection problems");
    EXPECT_EQ(heard->count("connection problems"), 1u);
}

TEST_F(ControlThread, TheLastPortOfTheNameIsUsed) {
    // Attached before the fixture's box, so ports of the same name come earlier in the list.
    box_t first;
    port_attachment_t firstPorts(first);
    attach();
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    control->stopAndWait();
    EXPECT_EQ(first.received_count(), 0u);
    // All eight start-up messages went to the later box.
    EXPECT_EQ(box->received_count(), 8u);
}

TEST_F(ControlThread, PortsWhoseCapabilitiesCannotBeReadAreSkipped) {
    // Another device comes first; its capabilities cannot be read, so the
    // box's ports are listed first although their numbers are not 0.
    box_t decoy;
    port_attachment_t decoyPorts(decoy, "Some Other Device");
    attach();
    // The box's ports must come after the decoy's, or skipping the decoy would prove nothing.
    ASSERT_GT(attachment->output_port_number(), decoyPorts.output_port_number());
    // A single refusal per direction, so only the first port queried is skipped.
    mm_faults::refuse(mm_faults::call_t::out_caps, mm::MMSYSERR_ERROR, 1);
    mm_faults::refuse(mm_faults::call_t::in_caps, mm::MMSYSERR_ERROR, 1);
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    control->stopAndWait();
    EXPECT_EQ(decoy.received_count(), 0u);
    EXPECT_EQ(box->received_count(), 8u);
}

// Opening the ports, called directly; the thread is not started.
TEST_F(ControlThread, OpenPortsTellsWhichStepFailed) {
    // openPorts returns the step that failed: 1 when no output matches, 2 when opening it is
    // refused, 4 when no input matches, 5 or 6 when opening or starting the input is refused, and
    // 0 when all succeed. Rows with times 0 set no refusal.
    const struct {
        const char* name;
        bool ports;
        mm_faults::call_t call;
        int times;
        int expected;
    } rows[] = {
        {"no_ports", false, mm_faults::call_t::out_caps, 0, 1},
        {"output_not_listed", true, mm_faults::call_t::out_caps, -1, 1},
        {"output_refused", true, mm_faults::call_t::out_open, 1, 2},
        {"input_not_listed", true, mm_faults::call_t::in_caps, -1, 4},
        {"input_refused", true, mm_faults::call_t::in_open, 1, 5},
        {"input_start_refused", true, mm_faults::call_t::in_start, 1, 6},
        {"all_well", true, mm_faults::call_t::out_caps, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.ports) {
            attach();
        }
        if (row.times != 0) {
            mm_faults::refuse(row.call, mm::MMSYSERR_ERROR, row.times);
        }
        ControlProbe probe;
        EXPECT_EQ(probe.openPorts(), row.expected);
        // Refusals are cleared before the send, so only whether the ports were opened decides its
        // result.
        mm_faults::reset();
        // Only open ports carry a message to the box.
        const int sent = probe.sendRequest(0x10004, 0x01);
        EXPECT_EQ(sent, row.expected == 0 ? 0 : 9);
        if (row.ports && row.expected == 0) {
            EXPECT_TRUE(boxReceived("RQ", 0x10004));
        }
        // Removes the box and its ports before the next row.
        TearDown();
    }
}

TEST_F(ControlThread, TeardownReturnsEveryRecordToThePool) {
    attach();
    start();
    ASSERT_TRUE(heard->waitFor("confirm 80000 1", patience));
    // Nine calibrated gain tables, from -10 to 30 dB in steps of 5, plus a mute, are queued at
    // once to put many records in use; their results are ignored.
    for (int gain = -10; gain <= 30; gain += 5) {
        (void)control->setGain(static_cast<float>(gain), true);
    }
    (void)control->mute();
    // Kept in a local so its counts can be read after control is destroyed.
    const auto pool = control->pool;
    // The pool holds 64 records of 256 bytes each.
    EXPECT_EQ(pool->count(), 64);
    EXPECT_EQ(pool->message_size(), 256);
    const auto before = std::chrono::steady_clock::now();
    control.reset();
    // At most one sleep of the loop and one cycle.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // After destruction, no record is in use.
    EXPECT_EQ(pool->in_use(), 0);
}

} // namespace
