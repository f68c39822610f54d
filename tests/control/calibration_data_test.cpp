/*
 * Checks how CalibrationData decodes a collected calibration block given as hex text. parseText
 * accepts only format 1, block length 65 and version byte 01. It then reads 32 capsule offsets as
 * unsigned 16-bit hex values in units of 1/4096 dB, capsule 0 first. decodable fills in the fields
 * a finished collection would have, and block builds the text. A rejected block leaves loaded
 * false and no offsets, and once offsets are loaded, later decodes keep them.
 */
#include "control/calibration_data.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A collected block: version byte, then 32 offsets of 4 hex characters.
std::string block(const std::string& firstOffset, const char* version = "01") {
    std::string text = version + firstOffset;
    // Two version characters plus 32 offsets of four characters each make 130 characters, the 65
    // bytes that decodable declares.
    while (text.size() < 130) {
        text += "0000";
    }
    return text;
}

// collected equals blockLength, the state that reading() treats as finished.
CalibrationData decodable(const std::string& text) {
    CalibrationData data;
    data.format = 1;
    data.blockLength = 65;
    data.collected = 65;
    data.hexText = text;
    return data;
}

TEST(CalibrationDataParse, OffsetsInUnitsOf4096thDb) {
    // 0x1000 is 4096, so one dB; FFFF gives 65535/4096, which shows the value is unsigned.
    // Lower-case digits decode the same, while non-hex digits or a sign yield 0 and the parse
    // still succeeds.
    const struct {
        const char* digits;
        float db;
    } rows[] = {{"1000", 1.0f},        {"0800", 0.5f},       {"FFFF", 15.999756f}, {"0000", 0.0f},
                {"0001", 1 / 4096.0f}, {"ffff", 15.999756f}, {"0ZZZ", 0.0f},       {"-100", 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.digits);
        CalibrationData data = decodable(block(row.digits));
        ASSERT_EQ(data.parseText(), 0);
        EXPECT_TRUE(data.loaded);
        ASSERT_EQ(data.capsuleOffsets.size(), 32u);
        EXPECT_NEAR(data.capsuleOffsets[0], row.db, 1e-6);
        for (std::size_t i = 1; i < 32; ++i) {
            EXPECT_EQ(data.capsuleOffsets[i], 0.0f);
        }
    }
}

TEST(CalibrationDataParse, CapsuleZeroFirst) {
    std::string text = "01";
    for (int capsule = 0; capsule < 32; ++capsule) {
        char digits[5];
        // Capsule c gets c*0x100, that is c*256/4096 = c/16 dB, so capsule 3 reads 0.1875 and any
        // reordering would show.
        std::snprintf(digits, sizeof digits, "%04X", capsule * 0x100);
        text += digits;
    }
    CalibrationData data = decodable(text);
    ASSERT_EQ(data.parseText(), 0);
    ASSERT_EQ(data.capsuleOffsets.size(), 32u);
    for (std::size_t capsule = 0; capsule < 32; ++capsule) {
        EXPECT_FLOAT_EQ(data.capsuleOffsets[capsule], static_cast<float>(capsule) / 16.0f);
    }
}

TEST(CalibrationDataParse, RejectsWithoutChangingAnything) {
    const struct {
        const char* name;
        int format;
        int blockLength;
        const char* version;
    } rows[] = {{"format_0", 0, 65, "01"},       {"format_2", 2, 65, "01"},
                {"length_64", 1, 64, "01"},      {"length_66", 1, 66, "01"},
                {"version_0", 1, 65, "00"},      {"version_2", 1, 65, "02"},
                {"version_not_hex", 1, 65, "Z1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a good block with one header field spoiled; parseText returns 1 and
        // the object stays not loaded with no offsets.
        CalibrationData data = decodable(block("1000", row.version));
        data.format = row.format;
        data.blockLength = row.blockLength;
        EXPECT_EQ(data.parseText(), 1);
        EXPECT_FALSE(data.loaded);
        EXPECT_TRUE(data.capsuleOffsets.empty());
    }
}

TEST(CalibrationDataParse, LaterDecodesKeepTheFirstWithoutGrowing) {
    CalibrationData data = decodable(block("1000"));
    ASSERT_EQ(data.parseText(), 0);
    for (int again = 0; again < 3; ++again) {
        // Text with 0800 is decoded three more times; each call reports success, yet capsule 0
        // stays at 1.0 dB and the list stays at 32 entries.
        data.hexText = block("0800");
        ASSERT_EQ(data.parseText(), 0);
    }
    ASSERT_EQ(data.capsuleOffsets.size(), 32u);
    EXPECT_FLOAT_EQ(data.capsuleOffsets[0], 1.0f);
}

TEST(CalibrationDataReading, OnlyBetweenAnAcceptedFirstPieceAndTheEnd) {
    CalibrationData data;
    EXPECT_FALSE(data.reading());
    data.format = 1;
    data.blockLength = 65;
    // With 13 of 65 bytes collected under an accepted header, a collection is under way.
    data.collected = 13;
    EXPECT_TRUE(data.reading());
    data.collected = 65;
    EXPECT_FALSE(data.reading());
    data.collected = 0;
    // A negative length is never reading, even with nothing collected yet.
    data.blockLength = -3;
    EXPECT_FALSE(data.reading());
    data.blockLength = 65;
    // Neither is a format other than 1.
    data.format = 2;
    EXPECT_FALSE(data.reading());
}

} // namespace
