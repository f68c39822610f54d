/*
 * Checks the box's record of what it received: the last message of each kind kept in decoded form,
 * listeners called once per message in arrival order, the recorder built on top of them, waits for
 * logged items or counts, and describe()'s one-line rendering. Messages are built with the support
 * helpers request, change and message and delivered through receive(). Input that does not decode
 * is still logged under kind 0, with its raw bytes and an empty command.
 */
#include "box_recorder.h"
#include "box_test_support.h"
#include "emulated_box/describe.h"
#include "emulated_box/emulated_box.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace box_test;
using emulated_box::box_t;
using emulated_box::received_t;

TEST(box_log, KeepsTheLastMessageOfEachKindDecoded) {
    box_t box;
    // The id 0x1234ABCD uses hex letters in its upper digits, so decoding must carry the full
    // 32-bit value, not just small numbers.
    const bytes_t table = change(0x90000, 0x1234ABCD, repeat("DB", 32));
    const bytes_t read = request(0x80020, 9, 0x0A);
    const bytes_t later_read = request(0x80040, 10, 0x0A);
    const bytes_t noise = {0x90, 0x3C, 0x40};
    // Kinds 0 through 6 all start empty; kind 0 is the slot that invalid input goes to.
    for (int kind = 0; kind <= 6; ++kind) {
        EXPECT_FALSE(box.last_received(kind)) << kind;
    }
    box.receive(table.data(), table.size());
    box.receive(read.data(), read.size());
    box.receive(noise.data(), noise.size());
    // The note-on lands under kind 0 but still adds to received_count, and the later read replaces
    // the earlier one of the same kind.
    box.receive(later_read.data(), later_read.size());
    EXPECT_EQ(box.received_count(), 4u);

    const std::optional<received_t> written = box.last_received(mscp_type_ch);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->valid);
    EXPECT_EQ(written->type, mscp_type_ch);
    EXPECT_EQ(written->command, "CH");
    EXPECT_EQ(written->source, 0x00);
    EXPECT_EQ(written->destination, 0x0A);
    EXPECT_EQ(written->id, 0x1234ABCDu);
    EXPECT_EQ(written->address, 0x90000u);
    EXPECT_EQ(written->payload, repeat("DB", 32));
    EXPECT_EQ(written->bytes, table);

    const std::optional<received_t> asked = box.last_received(mscp_type_rq);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->command, "RQ");
    EXPECT_EQ(asked->address, 0x80040u) << "the later read replaced the earlier";
    // A request carries no payload, so its decoded payload is an empty string.
    EXPECT_EQ(asked->payload, "");

    const std::optional<received_t> invalid = box.last_received(0);
    ASSERT_TRUE(invalid);
    EXPECT_FALSE(invalid->valid);
    EXPECT_EQ(invalid->bytes, noise);
    EXPECT_EQ(invalid->command, "");

    EXPECT_FALSE(box.last_received(mscp_type_rs)) << "none of that kind came";
    // Kinds outside 0 to 6 give no value rather than failing.
    EXPECT_FALSE(box.last_received(-1));
    EXPECT_FALSE(box.last_received(7));
}

TEST(box_log, ListenerHearsEachMessageInOrderAfterTheBoxTookIt) {
    box_t box;
    std::vector<std::uint32_t> heard;
    std::vector<std::vector<int>> tables_seen;
    // The listener calls gain_table() from inside the callback, which shows whether the write was
    // applied before the listener ran; calling back into the box from a listener must not block.
    box.set_listener([&](const received_t& item) {
        // Invalid items have no id, so 0 is recorded for them.
        heard.push_back(item.valid ? item.id : 0);
        tables_seen.push_back(box.gain_table());
    });
    const bytes_t first = change(0x90000, 1, repeat("AF", 32));
    const bytes_t second = request(0x10004, 2);
    const bytes_t garbage = {0x12, 0x34};
    box.receive(first.data(), first.size());
    box.receive(second.data(), second.size());
    box.receive(garbage.data(), garbage.size());

    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 0}));
    ASSERT_EQ(tables_seen.size(), 3u);
    // The hex pair "AF" is 175, so the first listener call already sees the new table.
    EXPECT_EQ(tables_seen[0], std::vector<int>(32, 175)) << "the table is kept before the call";

    // Clearing with nullptr stops further calls, so heard stays at three entries.
    box.set_listener(nullptr);
    box.receive(second.data(), second.size());
    EXPECT_EQ(heard.size(), 3u);
}

TEST(box_log, SeveralListenersEachHearEveryMessageUntilRemoved) {
    box_t box;
    std::vector<std::string> heard;
    // set_listener fills a single replaceable slot, separate from those added with add_listener;
    // its calls come before the added ones in heard.
    box.set_listener([&](const received_t& item) { heard.push_back("own " + item.command); });
    const box_t::listener_id_t first =
        box.add_listener([&](const received_t& item) { heard.push_back("first " + item.command); });
    const box_t::listener_id_t second = box.add_listener(
        [&](const received_t& item) { heard.push_back("second " + item.command); });
    EXPECT_NE(first, second);
    // Adding a null listener still returns an id, which can later be removed like any other.
    const box_t::listener_id_t none = box.add_listener(nullptr);

    const bytes_t status = request(0x10004, 1);
    const bytes_t table = change(0x90000, 2, repeat("DB", 32));
    box.receive(status.data(), status.size());
    box.set_listener([&](const received_t& item) { heard.push_back("new own " + item.command); });
    box.remove_listener(first);
    box.remove_listener(none);
    box.remove_listener(first); // twice, or an id never given: nothing happens
    box.remove_listener(12345);
    // By now the own slot has been replaced and first removed, so only "new own" and "second" hear
    // the table write.
    box.receive(table.data(), table.size());
    box.remove_listener(second);
    box.set_listener(nullptr);
    // Nothing listens any more, so this message adds nothing to heard.
    box.receive(status.data(), status.size());

    EXPECT_EQ(heard, (std::vector<std::string>{"own RQ", "first RQ", "second RQ", "new own CH",
                                               "second CH"}));
}

TEST(box_log, RecorderHoldsTheWholeHistoryFromItsStartOn) {
    box_t box;
    const bytes_t status = request(0x10004, 1);
    const bytes_t table = change(0x90000, 2, repeat("DB", 32));
    const bytes_t noise = {0x90, 0x3C, 0x40};
    box.receive(status.data(), status.size());
    // Holding the recorder in std::optional lets the test destroy it part-way through with
    // reset().
    std::optional<recorder_t> recorder;
    recorder.emplace(box);
    box.receive(table.data(), table.size());
    box.receive(noise.data(), noise.size());
    box.receive(status.data(), status.size());

    // The first status message came before the recorder, so the log starts with the table write.
    const std::vector<received_t> log = recorder->messages();
    ASSERT_EQ(log.size(), 3u) << "what came before the recorder is not in it";
    EXPECT_EQ(log[0].bytes, table);
    EXPECT_EQ(log[0].payload, repeat("DB", 32));
    EXPECT_FALSE(log[1].valid);
    EXPECT_EQ(log[1].bytes, noise);
    // The final message repeats the first status request, so its id is 1 again.
    EXPECT_EQ(log[2].id, 1u);
    EXPECT_EQ(box.received_count(), 4u);

    // Once the recorder is gone the box goes on without it.
    recorder.reset();
    // The box must no longer call into the destroyed recorder, yet it still counts the message.
    box.receive(table.data(), table.size());
    EXPECT_EQ(box.received_count(), 5u);
}

TEST(box_log, WaitsFindLoggedAndMissingItems) {
    box_t box;
    const recorder_t recorder(box);
    const bytes_t status = request(0x10004, 1);
    const bytes_t table = change(0x90000, 2, repeat("DB", 32));
    box.receive(status.data(), status.size());
    box.receive(table.data(), table.size());
    const auto is_table = [](const received_t& item) { return item.address == 0x90000; };
    const auto is_status = [](const received_t& item) { return item.address == 0x10004; };

    // With a zero timeout the wait succeeds only if a matching item is already logged.
    EXPECT_TRUE(recorder.wait_for(is_table, std::chrono::milliseconds(0)));
    // The third argument is the log position to search from; starting at 0 covers the status
    // message.
    EXPECT_TRUE(recorder.wait_for(is_status, std::chrono::milliseconds(0), 0));
    EXPECT_EQ(recorder.size(), 2u);
    // From position 1 only the table is left, so the status search times out after 20 ms.
    EXPECT_FALSE(recorder.wait_for(is_status, std::chrono::milliseconds(20), 1))
        << "only from position 1 on";
    // Starting at size() looks only at items that are still to come.
    EXPECT_FALSE(recorder.wait_for(is_table, std::chrono::milliseconds(20), recorder.size()))
        << "nothing new yet";
    EXPECT_FALSE(recorder.wait_for([](const received_t& item) { return item.address == 0x30001; },
                                   std::chrono::milliseconds(20)));

    // The box's own wait_for_count counts every received message, with or without recorders.
    EXPECT_TRUE(box.wait_for_count(2, std::chrono::milliseconds(0)));
    EXPECT_FALSE(box.wait_for_count(3, std::chrono::milliseconds(20)));
}

TEST(box_log, DescribesEachMessageInOneLine) {
    // Each row pairs a message with the exact line describe() must produce for it.
    struct row_t {
        const char* name;
        bytes_t bytes;
        std::string line;
    };
    const row_t rows[] = {
        {"gain table", change(0x90000, 1, repeat("DB", 32)), "gain table 32 × 219 (12.0 dB)"},
        {"mute table", change(0x90000, 1, repeat("00", 32)), "gain table 32 × 0 (-97.5 dB)"},
        {"calibrated gain table", change(0x90000, 1, repeat("DB", 31) + "DE"),
         repeat("219 ", 31).insert(0, "gain table ") + "222 (12.0 to 13.5 dB)"},
        {"aux table", change(0x90001, 2, repeat("00", 32)), "aux table 32 × 0"},
        {"short odd table", change(0x90000, 3, "0AxyF"), "gain table 10 ?? ?"},
        {"set-up", change(0x4F706, 4, "000001FE"), "set-up 000001FE"},
        {"box status", request(0x10004, 5), "read box status"},
        {"box state", request(0x11000, 6), "read box state"},
        {"array presence", request(0x30001, 7), "read array presence"},
        {"calibration piece", request(0x80040, 8, 0x0A), "read calibration at 64"},
        {"anything else", message(mscp_type_cf, 0x01, 9, 0x12345, std::string("a\x01", 2)),
         "CF 00012345 to node 01 payload \"a\\x01\""},
        {"not MSCP", {0x90, 0x3C, 0x40}, "not an MSCP message, 3 bytes"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh box and recorder per row, so the recorder holds exactly the one message just
        // sent.
        box_t box;
        const recorder_t recorder(box);
        box.receive(row.bytes.data(), row.bytes.size());
        ASSERT_EQ(recorder.size(), 1u);
        EXPECT_EQ(emulated_box::describe(recorder.messages()[0]), row.line);
    }
}

} // namespace
