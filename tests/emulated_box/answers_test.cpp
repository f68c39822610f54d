/*
 * Drives an emulated box through a capture line and checks the MSCP answer it sends for each
 * request or change. The fixture connects the box to the line, sends one message, requires exactly
 * one new message on the line, and decodes it with read_answer. The tests cover the answer type
 * and payload, echoed id and address, swapped nodes, tables and set-up kept across writes, and the
 * 84-byte calibration record that calibration reads return in 32-byte pieces.
 */
#include "box_test_support.h"
#include "emulated_box/emulated_box.h"

#include <gtest/gtest.h>

namespace {

using namespace box_test;
using emulated_box::box_t;

// Upper-case hex of record bytes from begin up to end, cut at the record's size: (64, 84) gives 20
// bytes as 40 characters.
std::string record_hex(std::size_t begin, std::size_t end) {
    const std::vector<std::uint8_t> record = emulated_box::default_calibration_record();
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = begin; i < end && i < record.size(); ++i) {
        text += digits[record[i] >> 4];
        text += digits[record[i] & 0xF];
    }
    return text;
}

struct answer_row_t {
    const char* name;
    bytes_t sent;
    int type;
    std::string payload;
};

class healthy_box_t : public ::testing::Test {
protected:
    healthy_box_t() { box.connect(&line); }

    // Decodes only the newest sent message. With no new message, it returns a default answer_t
    // whose valid is false, so the caller's ASSERT_TRUE stops the row.
    answer_t answer_to(const bytes_t& sent) {
        const std::size_t before = line.sent().size();
        box.receive(sent.data(), sent.size());
        const std::vector<bytes_t> after = line.sent();
        EXPECT_EQ(after.size(), before + 1) << "one answer per message";
        return after.size() > before ? read_answer(after.back()) : answer_t{};
    }

    capture_line_t line;
    box_t box;
};

TEST_F(healthy_box_t, AnswersEachMessageWithItsIdFromTheNodeItWasSentTo) {
    const std::string gains = repeat("DB", 32);
    // A calibration read at 0x80000 plus n answers record bytes n to n+32, clipped at 84: 0x80005
    // gives bytes 5 to 37, 0x80040 gives 64 to 84, and 0x80054 (84) and 0x8FFFF give nothing.
    // Refused reads and writes answer ER with an empty payload.
    const answer_row_t rows[] = {
        {"box status", request(0x10004, 1), mscp_type_rs, "00000001"},
        {"box state", request(0x11000, 2), mscp_type_rs, "00000001"},
        {"array presence", request(0x30001, 3), mscp_type_rs, "00000001"},
        {"array set-up", change(0x4F706, 4, "000001FE"), mscp_type_cf, ""},
        {"gain table", change(0x90000, 5, gains), mscp_type_cf, ""},
        {"aux table", change(0x90001, 6, repeat("0", 64)), mscp_type_cf, ""},
        {"calibration at 0", request(0x80000, 7, 0x0A), mscp_type_rs, record_hex(0, 32)},
        {"calibration at 32", request(0x80020, 8, 0x0A), mscp_type_rs, record_hex(32, 64)},
        {"calibration tail", request(0x80040, 9, 0x0A), mscp_type_rs, record_hex(64, 84)},
        {"calibration at odd offset", request(0x80005, 10, 0x0A), mscp_type_rs, record_hex(5, 37)},
        {"calibration at the end", request(0x80054, 11, 0x0A), mscp_type_rs, ""},
        {"calibration beyond", request(0x8FFFF, 12, 0x0A), mscp_type_rs, ""},
        {"largest id", request(0x10004, 0xFFFFFFFF), mscp_type_rs, "00000001"},
        {"read of an unknown address", request(0x12345, 13), mscp_type_er, ""},
        {"read of a write-only table", request(0x90000, 14, 0x0A), mscp_type_er, ""},
        {"write to an unknown address", change(0x12345, 15, "00000001"), mscp_type_er, ""},
        {"write to a read-only status", change(0x10004, 16, "00000000", 0x01), mscp_type_er, ""},
        {"gain table one code short", change(0x90000, 17, repeat("DB", 31)), mscp_type_er, ""},
        {"gain table in lower case", change(0x90000, 18, repeat("db", 32)), mscp_type_er, ""},
        {"gain table with a non-digit", change(0x90000, 19, "G" + gains.substr(1)), mscp_type_er,
         ""},
        {"aux table empty", change(0x90001, 20, ""), mscp_type_er, ""},
        {"set-up too short", change(0x4F706, 21, "1FE"), mscp_type_er, ""},
        {"set-up not hex", change(0x4F706, 22, "000001fe"), mscp_type_er, ""},
    };
    for (const answer_row_t& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.sent.empty());
        const answer_t answer = answer_to(row.sent);
        ASSERT_TRUE(answer.valid);
        EXPECT_EQ(answer.type, row.type);
        EXPECT_EQ(answer.payload, row.payload);
        // The answer repeats the id and address. Its source is the node the message went to (bytes
        // 12 and 13 of the message sent), and its destination is 0x00.
        EXPECT_EQ(answer.id, mscp_get_id(row.sent.data()));
        EXPECT_EQ(answer.address, mscp_get_address(row.sent.data()));
        EXPECT_EQ(answer.source, mscp_get_hex2(row.sent.data() + 12));
        EXPECT_EQ(answer.destination, 0x00);
    }
}

TEST_F(healthy_box_t, MessagesThatAskNothingGetNoAnswer) {
    // RS, CF, ER and AL are counted as received but not answered, so four messages give no answers
    // and leave the line empty.
    for (const int type : {mscp_type_rs, mscp_type_cf, mscp_type_er, mscp_type_al}) {
        SCOPED_TRACE(command_of(type));
        const bytes_t sent = message(type, 0x01, 1, 0x10004, "00000001");
        box.receive(sent.data(), sent.size());
    }
    EXPECT_TRUE(line.sent().empty());
    EXPECT_EQ(box.received_count(), 4u);
    EXPECT_EQ(box.answers_given(), 0u);
}

TEST_F(healthy_box_t, KeepsTheLastValidTablesAndSetUp) {
    EXPECT_TRUE(box.gain_table().empty());
    EXPECT_TRUE(box.aux_table().empty());
    EXPECT_FALSE(box.setup_value().has_value());

    std::string gains;
    std::vector<int> expected;
    for (int k = 0; k < 32; ++k) {
        static const char digits[] = "0123456789ABCDEF";
        // Each code 200+k is written as two upper-case digits: k = 0 gives 200 = 0xC8, which is
        // "C8".
        const int code = 200 + k;
        gains += digits[code >> 4];
        gains += digits[code & 0xF];
        expected.push_back(code);
    }
    (void)answer_to(change(0x90000, 1, gains));
    (void)answer_to(change(0x90001, 2, repeat("00", 32)));
    (void)answer_to(change(0x4F706, 3, "000001FE"));
    // The change messages set the gain table, the aux table and the set-up. "000001FE" is read as
    // the value 0x1FE.
    EXPECT_EQ(box.gain_table(), expected);
    EXPECT_EQ(box.aux_table(), std::vector<int>(32, 0));
    EXPECT_EQ(box.setup_value(), 0x1FEu);

    // A write the box refuses leaves what it held.
    (void)answer_to(change(0x90000, 4, repeat("FF", 31)));
    (void)answer_to(change(0x4F706, 5, "xyz"));
    EXPECT_EQ(box.gain_table(), expected);
    EXPECT_EQ(box.setup_value(), 0x1FEu);

    (void)answer_to(change(0x90000, 6, repeat("00", 32)));
    EXPECT_EQ(box.gain_table(), std::vector<int>(32, 0));
    EXPECT_EQ(box.aux_table(), std::vector<int>(32, 0)) << "the tables are apart";
}

TEST(calibration_record, DefaultRecordHasTheLayoutTheProgramReads) {
    const std::vector<std::uint8_t> record = emulated_box::default_calibration_record();
    const emulated_box::capsule_offsets_t offsets = emulated_box::default_capsule_offsets();
    ASSERT_EQ(record.size(), 84u);
    EXPECT_EQ(record[17], 1);
    EXPECT_EQ(record[18], 0x44);
    EXPECT_EQ(record[19], 1);
    for (std::size_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        // Each capsule offset is stored high byte first from byte 20, two bytes per capsule, so 32
        // capsules end at byte 84.
        const int value = record[20 + 2 * k] << 8 | record[21 + 2 * k];
        EXPECT_EQ(value, offsets[k]) << "most significant byte first";
    }
}

TEST(calibration_record, DefaultOffsetsSpreadOverAFewTenthsOfADecibel) {
    const emulated_box::capsule_offsets_t offsets = emulated_box::default_capsule_offsets();
    int lowest = 0xFFFF;
    int highest = 0;
    for (const std::uint16_t offset : offsets) {
        lowest = std::min<int>(lowest, offset);
        highest = std::max<int>(highest, offset);
    }
    // The offsets count 4096 per decibel, so the bounds are 40 (0.01 dB), 2048 (0.5 dB) and a
    // spread of at least 819 (0.2 dB).
    EXPECT_GE(lowest, 4096 / 100) << "at least 0.01 dB";
    EXPECT_LE(highest, 4096 / 2) << "at most 0.5 dB";
    EXPECT_GE(highest - lowest, 4096 / 5) << "spread of 0.2 dB or more";
    EXPECT_NE(offsets[0], offsets[1]) << "neighbours differ, so a swapped pair shows";
}

TEST(calibration_record, LayoutFieldsGoWhereTheyBelong) {
    struct row_t {
        const char* name;
        std::uint8_t format;
        std::uint8_t length;
        std::uint8_t version;
        std::size_t size;
    };
    // The record's size follows the length byte: 0x44 gives 84, 0x45 gives 85 and 0x10 gives 32.
    // With 0x02 the size is 19, which still holds bytes 17 and 18.
    const row_t rows[] = {
        {"sound", 1, 0x44, 1, 84},           {"format 2", 2, 0x44, 1, 84},
        {"one byte longer", 1, 0x45, 1, 85}, {"version 2", 1, 0x44, 2, 84},
        {"block cut short", 1, 0x10, 1, 32}, {"no block at all", 1, 0x02, 1, 19},
    };
    emulated_box::capsule_offsets_t offsets{};
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        // Both bytes of each offset differ from capsule to capsule: k = 0 gives 0x1001 and k = 1
        // gives 0x2002. For k = 31, 0x20020 is cut to 0x0020 by the uint16 cast.
        offsets[k] = static_cast<std::uint16_t>(0x1001 * (k + 1));
    }
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        emulated_box::calibration_layout_t layout;
        layout.format = row.format;
        layout.length = row.length;
        layout.version = row.version;
        const std::vector<std::uint8_t> record =
            emulated_box::make_calibration_record(offsets, layout);
        ASSERT_EQ(record.size(), row.size);
        EXPECT_EQ(record[17], row.format);
        EXPECT_EQ(record[18], row.length);
        // The 19-byte record has no version byte, so byte 19 is only compared when it exists.
        if (record.size() > 19) {
            EXPECT_EQ(record[19], row.version);
        }
        for (std::size_t i = 20; i < record.size() && i < 84; ++i) {
            const std::size_t k = (i - 20) / 2;
            const int expected = i % 2 == 0 ? offsets[k] >> 8 : offsets[k] & 0xFF;
            EXPECT_EQ(record[i], expected) << "byte " << i;
        }
        for (std::size_t i = 84; i < record.size(); ++i) {
            EXPECT_EQ(record[i], 0) << "padding byte " << i;
        }
    }
}

TEST_F(healthy_box_t, PiecesAtZeroThirtyTwoAndSixtyFourMakeTheWholeRecord) {
    emulated_box::capsule_offsets_t offsets{};
    offsets[0] = 4096;
    offsets[31] = 0xFFFF;
    emulated_box::behaviour_t behaviour;
    behaviour.calibration =
        emulated_box::make_calibration_record(offsets, emulated_box::calibration_layout_t{});
    box.set_behaviour(behaviour);

    std::string text;
    for (const std::uint32_t offset : {0u, 32u, 64u}) {
        // Each read answers two characters per byte: 32 + 32 + 20 bytes give 168 characters. Byte
        // n then sits at character 2n, so format, length and version (bytes 17 to 19) start at 34,
        // and capsule 31 (bytes 82 and 83) starts at 164.
        text += answer_to(request(0x80000 + offset, offset + 1, 0x0A)).payload;
    }
    ASSERT_EQ(text.size(), 168u);
    EXPECT_EQ(text.substr(34, 6), "014401") << "format, length, version";
    EXPECT_EQ(text.substr(40, 4), "1000") << "capsule 0: 1.0 dB";
    EXPECT_EQ(text.substr(44, 4), "0000") << "capsule 1";
    EXPECT_EQ(text.substr(164, 4), "FFFF") << "capsule 31";
}

} // namespace
