/*
 * Exercises the emulated box's delayed answers and its behaviour under concurrent use. A capture
 * line attached with connect() collects whatever the box sends. The late tests check that delayed
 * answers keep message order, are never sent from within receive(), carry their noise with them
 * and stop once the box is destroyed or the line disconnected. The busy tests call receive() from
 * several threads while another thread reads state and swaps behaviour, then check that every
 * message was counted, heard and answered with its own id. Others check that waits wake across
 * threads and that recorders can attach and detach while messages keep arriving.
 */
#include "box_recorder.h"
#include "box_test_support.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/line_noise.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace box_test;
using emulated_box::behaviour_t;
using emulated_box::box_t;

// Builds a default behaviour whose only change is the delay before each answer goes out; the tests
// pass it straight to the box constructor.
behaviour_t late_by(std::chrono::milliseconds delay) {
    behaviour_t behaviour;
    behaviour.answer_delay = delay;
    return behaviour;
}

TEST(late_box, AnswersLateInTheOrderOfTheMessages) {
    capture_line_t line;
    box_t box(late_by(std::chrono::milliseconds(30)));
    box.connect(&line);
    for (std::uint32_t id = 1; id <= 5; ++id) {
        // Every message asks for the same address, so only the ids tell the answers apart; the
        // expected summaries list ids 1 to 5 in sending order.
        const bytes_t sent = request(0x10004, id);
        box.receive(sent.data(), sent.size());
    }
    // Blocks until five items have reached the line; ASSERT stops the test if the 30 ms answers
    // never arrive, instead of comparing a partial list.
    ASSERT_TRUE(line.wait_for_count(5));
    EXPECT_EQ(line.summaries(),
              (std::vector<std::string>{"1 RS 00000001", "2 RS 00000001", "3 RS 00000001",
                                        "4 RS 00000001", "5 RS 00000001"}));
}

TEST(late_box, SendsNothingFromInsideReceiveAndDropsWhatIsDueAfterItsEnd) {
    capture_line_t line;
    {
        // An hour's delay means no answer can come due while the test runs, so anything on the
        // line would have come from inside receive() itself.
        box_t box(late_by(std::chrono::hours(1)));
        box.connect(&line);
        const bytes_t sent = change(0x90000, 1, repeat("DB", 32));
        box.receive(sent.data(), sent.size());
        EXPECT_TRUE(line.sent().empty());
        // The answer counts as given once it is scheduled, even though it has not reached the
        // line.
        EXPECT_EQ(box.answers_given(), 1u);
        EXPECT_EQ(box.gain_table(), std::vector<int>(32, 219)) << "the write itself is not late";
    }
    // Checked after the box's scope has ended: destroying the box drops the pending answer rather
    // than sending it.
    EXPECT_TRUE(line.sent().empty());
}

TEST(late_box, NoiseTravelsWithItsLateAnswer) {
    behaviour_t behaviour = late_by(std::chrono::milliseconds(20));
    behaviour.noise.garbage = true;
    capture_line_t line;
    box_t box(behaviour);
    box.connect(&line);
    const bytes_t sent = request(0x30001, 4);
    box.receive(sent.data(), sent.size());
    // Two items are expected, the garbage first and then the answer, both held back by the same 20
    // ms delay.
    ASSERT_TRUE(line.wait_for_count(2));
    const std::vector<bytes_t> items = line.sent();
    EXPECT_EQ(items[0], emulated_box::garbage_bytes());
    EXPECT_EQ(summary(items[1]), "4 RS 00000001");
}

TEST(late_box, SendsNothingToALineOnceDisconnected) {
    capture_line_t line;
    box_t box(late_by(std::chrono::milliseconds(1)));
    box.connect(&line);
    // With 200 answers each 1 ms late, some are very likely still pending when the line is
    // disconnected below.
    for (std::uint32_t id = 1; id <= 200; ++id) {
        const bytes_t sent = request(0x10004, id);
        box.receive(sent.data(), sent.size());
    }
    // The box is disconnected before the line is closed, so was_sent_after_close() reports any
    // pending answer that still reached the old line.
    box.connect(nullptr);
    line.close();
    // Give what was still due the time to come due.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(line.was_sent_after_close());
}

TEST(busy_box, AnswersMessagesFromManyThreadsEachWithItsOwnId) {
    // Runs once with immediate answers and once with 2 ms delays, so both immediate and delayed
    // sending are exercised under contention.
    for (const int delay_ms : {0, 2}) {
        SCOPED_TRACE(delay_ms);
        capture_line_t line;
        box_t box(late_by(std::chrono::milliseconds(delay_ms)));
        box.connect(&line);
        std::atomic<int> listened{0};
        box.set_listener([&](const emulated_box::received_t&) { ++listened; });

        constexpr std::uint32_t threads = 4;
        constexpr std::uint32_t per_thread = 150;
        std::vector<std::thread> senders;
        for (std::uint32_t t = 0; t < threads; ++t) {
            senders.emplace_back([&box, t] {
                for (std::uint32_t i = 0; i < per_thread; ++i) {
                    // Ids never overlap between threads: thread t sends t*150+1 through t*150+150,
                    // so thread 2 sends 301 to 450, and all ids run from 1 to 600.
                    const std::uint32_t id = t * per_thread + i + 1;
                    const bytes_t sent =
                        i % 2 == 0 ? request(0x10004, id) : change(0x90000, id, repeat("DB", 32));
                    box.receive(sent.data(), sent.size());
                }
            });
        }
        // Reads the box state and replaces the behaviour while the senders run; box_state cycles
        // through 1, 2 and 3.
        std::thread reader([&box] {
            for (int i = 0; i < 100; ++i) {
                (void)box.gain_table();
                (void)box.last_received(mscp_type_ch);
                (void)box.received_count();
                behaviour_t behaviour = box.behaviour();
                behaviour.box_state = static_cast<std::uint32_t>(i % 3 + 1);
                box.set_behaviour(behaviour);
            }
        });
        for (std::thread& sender : senders) {
            sender.join();
        }
        reader.join();

        ASSERT_TRUE(line.wait_for_count(threads * per_thread));
        // Collecting ids in a set makes 600 distinct entries mean that every message got an answer
        // carrying its own id.
        std::set<std::uint32_t> ids;
        for (const bytes_t& sent : line.sent()) {
            const answer_t answer = read_answer(sent);
            ASSERT_TRUE(answer.valid);
            ids.insert(answer.id);
        }
        EXPECT_EQ(ids.size(), threads * per_thread);
        EXPECT_EQ(box.received_count(), threads * per_thread);
        EXPECT_EQ(listened.load(), static_cast<int>(threads * per_thread));
        // Every write carries the same table, so whichever write lands last the result is 32
        // entries of 219.
        EXPECT_EQ(box.gain_table(), std::vector<int>(32, 219));
    }
}

TEST(busy_box, WaitForWakesWhenAMessageArrivesFromAnotherThread) {
    box_t box;
    const recorder_t recorder(box);
    std::thread program([&box] {
        // The sleep lets the recorder start waiting before anything arrives, so wait_for has to be
        // woken rather than find the item already logged.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const bytes_t other = request(0x10004, 1);
        box.receive(other.data(), other.size());
        const bytes_t table = change(0x90000, 2, repeat("00", 32));
        box.receive(table.data(), table.size());
    });
    // Only the second message matches; the earlier request must not end the wait.
    const bool arrived = recorder.wait_for(
        [](const emulated_box::received_t& item) { return item.address == 0x90000; }, patience);
    program.join();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(box.gain_table(), std::vector<int>(32, 0));
}

TEST(busy_box, ListenersComeAndGoWhileMessagesArrive) {
    box_t box;
    std::atomic<bool> sending{true};
    std::thread program([&] {
        // Keeps sending until the flag is cleared, with the id growing by one each time.
        for (std::uint32_t id = 1; sending; ++id) {
            const bytes_t sent = request(0x10004, id);
            box.receive(sent.data(), sent.size());
        }
    });
    // The listeners come and go only once messages are arriving: on a busy
    // machine the rounds below can all pass before the sender runs at all.
    const bool arriving = box.wait_for_count(1, patience);
    // Each recorder is destroyed right after it stops listening: a call still
    // running or made later would touch freed memory (the sanitizer runs see it).
    std::size_t heard = 0;
    for (int round = 0; round < 200; ++round) {
        // Each round attaches a recorder, lets the sender run briefly, then detaches it when the
        // recorder goes out of scope.
        const recorder_t recorder(box);
        std::this_thread::yield();
        heard += recorder.size();
    }
    sending = false;
    program.join();
    EXPECT_TRUE(arriving);
    EXPECT_GT(box.received_count(), 0u);
    // A recorder only hears messages that arrive after it attaches, so the total heard cannot
    // exceed what the box received.
    EXPECT_LE(heard, box.received_count());
}

} // namespace
