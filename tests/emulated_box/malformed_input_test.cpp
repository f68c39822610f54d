/*
 * Feeds the box input that is not a sound message and checks that it is logged as invalid and
 * counted, that it is never answered, and that the box keeps working afterwards. One test walks a
 * table of hand-made faults, each either a sound request with one byte broken or a buffer of the
 * wrong shape. The other sends thousands of random buffers and single-byte damages to a box with
 * damaged-copy noise turned on, then checks that every answer on the line is sound and carries the
 * id of a valid message.
 */
#include "box_recorder.h"
#include "box_test_support.h"
#include "emulated_box/emulated_box.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>

namespace {

using namespace box_test;
using emulated_box::box_t;

// Takes the bytes by value and returns the changed copy, so each row can start from the same sound
// message; at() throws if the index is past the end.
bytes_t with_byte(bytes_t bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

TEST(malformed_input, IsLoggedAsInvalidAndNeverAnswered) {
    const bytes_t good = request(0x10004, 1);
    bytes_t longer = good;
    longer.push_back(0xF7);
    const bytes_t shorter(good.begin(), good.end() - 1);
    struct row_t {
        const char* name;
        bytes_t bytes;
    };
    // Indices refer to a 108-byte message; the row names show index 0 as the start byte, 103 as
    // the trailer and 107 as the end byte.
    const row_t rows[] = {
        {"one start byte", {0xF0}},
        {"a note-on", {0x90, 0x3C, 0x40}},
        {"a lone end byte", {0xF7}},
        {"a foreign system-exclusive message", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"107 bytes", shorter},
        {"109 bytes ending in two end bytes", longer},
        {"108 zero bytes", bytes_t(108, 0x00)},
        {"108 bytes of 0xFF", bytes_t(108, 0xFF)},
        {"no start byte", with_byte(good, 0, 0x00)},
        {"other magic", with_byte(good, 4, 'Q')},
        {"lower-case node", with_byte(request(0x10004, 1, 0x0A), 13, 'a')},
        {"lower-case id digit", with_byte(request(0x10004, 0xA), 25, 'a')},
        {"unknown command", with_byte(good, 16, 'X')},
        {"payload length 0x41", with_byte(with_byte(good, 36, '4'), 37, '1')},
        {"missing separator", with_byte(good, 26, ' ')},
        {"non-zero trailer", with_byte(good, 103, 0x01)},
        {"no end byte", with_byte(good, 107, 0x00)},
    };
    capture_line_t line;
    box_t box;
    box.connect(&line);
    // Empty input must not crash; whether it is counted does not matter, because each row compares
    // against the count read just before it.
    box.receive(nullptr, 0);
    box.receive(good.data(), 0);
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = box.received_count();
        box.receive(row.bytes.data(), row.bytes.size());
        EXPECT_TRUE(line.sent().empty());
        EXPECT_EQ(box.received_count(), before + 1);
        // Every invalid item lands under kind 0, so the last one of that kind is the row just
        // sent.
        const std::optional<emulated_box::received_t> last = box.last_received(0);
        ASSERT_TRUE(last);
        EXPECT_FALSE(last->valid);
        EXPECT_EQ(last->bytes, row.bytes);
    }
    EXPECT_EQ(box.answers_given(), 0u);
    // No invalid input may write the gain table.
    EXPECT_TRUE(box.gain_table().empty());
    for (int kind = 1; kind <= 6; ++kind) {
        EXPECT_FALSE(box.last_received(kind)) << "no valid message of kind " << kind;
    }

    // The box goes on as if nothing had happened.
    box.receive(good.data(), good.size());
    // Only the final sound request gets an answer, so the line holds just that one.
    EXPECT_EQ(line.summaries(), (std::vector<std::string>{"1 RS 00000001"}));
}

// Random buffers and single-byte damage to sound messages: the box must
// neither crash (the sanitizer builds watch every access) nor answer anything
// but a sound message, and every answer must itself be sound.
TEST(malformed_input, RandomBytesNeverCrashTheBoxNorGetAnUnsoundAnswer) {
    // A fixed seed makes every run send the same bytes.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    // Sizes up to 300 go well past the 108 bytes of a sound message.
    std::uniform_int_distribution<std::size_t> size(0, 300);
    // Positions 0 to 107 cover every byte of a sound message.
    std::uniform_int_distribution<std::size_t> position(0, 107);
    const std::vector<bytes_t> sound = {
        request(0x10004, 1),
        request(0x80000, 2, 0x0A),
        change(0x90000, 3, repeat("DB", 32)),
        change(0x4F706, 4, "000001FE"),
    };

    emulated_box::behaviour_t behaviour;
    behaviour.noise.damaged_copy = true;
    capture_line_t line;
    box_t box(behaviour);
    const recorder_t recorder(box);
    box.connect(&line);
    for (int round = 0; round < 3000; ++round) {
        bytes_t bytes;
        if (round % 2 == 0) {
            bytes.resize(size(random));
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(byte(random));
            }
            // Every fourth round frames the random bytes with 0xF0 and 0xF7, so they look like a
            // system-exclusive message from outside.
            if (!bytes.empty() && round % 4 == 0) {
                bytes.front() = 0xF0;
                bytes.back() = 0xF7;
            }
        } else {
            // Odd rounds cycle through the four sound messages; round 7, for example, gives 7 / 2
            // = 3 and takes sound[3].
            bytes = sound[static_cast<std::size_t>(round / 2) % sound.size()];
            // The random value can equal the byte it replaces, so some damaged copies stay valid.
            bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
        }
        box.receive(bytes.data(), bytes.size());
    }

    std::set<std::uint32_t> valid_ids;
    std::size_t valid = 0;
    for (const emulated_box::received_t& item : recorder.messages()) {
        if (item.valid) {
            ++valid;
            valid_ids.insert(item.id);
            // Valid payloads are never longer than 64 characters.
            EXPECT_LE(item.payload.size(), 64u);
        }
    }
    EXPECT_GT(valid, 0u) << "some damage leaves a message sound";
    std::size_t answers = 0;
    for (const bytes_t& sent : line.sent()) {
        // The damaged copy is recognised by its non-zero byte at index 103; a sound 108-byte
        // answer has zero there.
        if (sent.size() == 108 && sent[103] != 0) {
            continue; // the damaged copy that comes before each answer
        }
        const answer_t answer = read_answer(sent);
        ASSERT_TRUE(answer.valid);
        // Each answer must carry the id of a message the box accepted as valid.
        EXPECT_EQ(valid_ids.count(answer.id), 1u);
        ++answers;
    }
    EXPECT_EQ(answers, box.answers_given());
    // Answers cannot outnumber valid messages.
    EXPECT_LE(answers, valid);
}

} // namespace
