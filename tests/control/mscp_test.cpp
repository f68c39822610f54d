/*
 * Unit tests for the MSCP message functions: the one-digit and fixed-width hex readers and
 * writers, mscp_build, the field readers, and the two checks. Every message is 108 bytes: a start
 * byte 0xF0, a '|'-separated text header in bytes 1 to 38, a 64-byte payload area at 39, zero
 * trailer bytes 103 to 106, and the end byte 0xF7 at 107. mscp_check_header looks at bytes 0 to 7
 * and the last byte of the buffer it is given. mscp_check_message looks at bytes 8 to 38 and 103,
 * and needs 0xF7 at byte 107. Each check returns 0 when it passes, and otherwise the negative code
 * of the first failing field.
 */
#include "control/mscp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using message_t = std::array<std::uint8_t, mscp_message_size>;

const std::uint8_t* bytes(const char* text) {
    return reinterpret_cast<const std::uint8_t*>(text);
}

// Builds a message from source 0x00 to node 0x0A. The EXPECT inside reports a failed build at the
// calling test, and the zeroed message is still returned.
message_t built(int type, std::uint32_t id, std::uint32_t address, const std::string& payload) {
    message_t msg{};
    EXPECT_EQ(mscp_build(msg.data(), 0x00, 0x0A, type, id, address, payload.data(),
                         static_cast<std::uint8_t>(payload.size())),
              0);
    return msg;
}

// A buffer of exactly `size` bytes on the heap, so that AddressSanitizer
// catches a check that reads one byte too far.
std::unique_ptr<std::uint8_t[]> exact_copy(const std::uint8_t* src, std::size_t size) {
    // The bytes come from new[] and are left uninitialised. The copy skips memcpy when size is
    // zero, because an empty vector's data() may be null, and passing null to memcpy is undefined
    // even for zero bytes.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size != 0) {
        std::memcpy(copy.get(), src, size);
    }
    return copy;
}

// Compares every one of the 256 byte values against the position of that byte in the upper-case
// digit string, so lower case, 'G' and all other bytes must give -1.
TEST(MscpDigits, HexValueAcceptsOnlyUpperCaseDigits) {
    const std::string valid = "0123456789ABCDEF";
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const auto pos = valid.find(static_cast<char>(c));
        const int expected = pos == std::string::npos ? -1 : static_cast<int>(pos);
        EXPECT_EQ(mscp_hex_value(static_cast<std::uint8_t>(c)), expected);
    }
    EXPECT_EQ(mscp_hex_value('a'), -1);
    EXPECT_EQ(mscp_hex_value('f'), -1);
    EXPECT_EQ(mscp_hex_value('G'), -1);
}

// hex2 reads two digits and hex8 reads eight, with the first digit as the highest: "00090000" is 9
// times 16^4, which is 0x90000.
TEST(MscpDigits, ReadersTakeMostSignificantDigitFirst) {
    EXPECT_EQ(mscp_get_hex2(bytes("00")), 0x00);
    EXPECT_EQ(mscp_get_hex2(bytes("1E")), 0x1E);
    EXPECT_EQ(mscp_get_hex2(bytes("FF")), 0xFF);
    EXPECT_EQ(mscp_get_hex8(bytes("00000001")), 1u);
    EXPECT_EQ(mscp_get_hex8(bytes("00090000")), 0x90000u);
    EXPECT_EQ(mscp_get_hex8(bytes("12345678")), 0x12345678u);
    EXPECT_EQ(mscp_get_hex8(bytes("FFFFFFFF")), 0xFFFFFFFFu);
}

TEST(MscpDigits, WritersUseUpperCaseAndFixedWidth) {
    // Each output array has one more byte than the writer fills. The zero in that last byte ends
    // the string for EXPECT_STREQ.
    std::uint8_t out[9] = {};
    mscp_put_hex8(out, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "00000001");
    mscp_put_hex8(out, 0x90000);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "00090000");
    mscp_put_hex8(out, 0xABCDEF01);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "ABCDEF01");

    std::uint8_t two[3] = {};
    mscp_put_hex2(two, 0x0A);
    EXPECT_STREQ(reinterpret_cast<char*>(two), "0A");
    // Only the low byte of the value is written.
    mscp_put_hex2(two, 0x1FE);
    EXPECT_STREQ(reinterpret_cast<char*>(two), "FE");
}

TEST(MscpDigits, WritersAndReadersRoundTrip) {
    const std::uint32_t values[] = {0u, 1u, 0x7Fu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu};
    for (const auto v : values) {
        SCOPED_TRACE(v);
        std::uint8_t out[8];
        mscp_put_hex8(out, v);
        EXPECT_EQ(mscp_get_hex8(out), v);
        mscp_put_hex2(out, v);
        // hex2 keeps only the low byte, so for 0xDEADBEEF it reads back 0xEF.
        EXPECT_EQ(mscp_get_hex2(out), v & 0xFF);
    }
}

TEST(MscpBuild, ReadOfBoxStatusIsExactlyTheKnownMessage) {
    message_t msg{};
    // Filling with 0xAA first shows that mscp_build writes all 108 bytes, including the zeros in
    // the payload area and trailer.
    msg.fill(0xAA);
    ASSERT_EQ(mscp_build(msg.data(), 0x00, 0x01, mscp_type_rq, 1, 0x10004, nullptr, 0), 0);

    message_t expected{};
    expected[0] = 0xF0;
    const char* text = "MSCP|01|00|01|RQ|00000001|00010004|00|";
    // The 38 characters take bytes 1 to 38: source "00" at 9, node "01" at 12, "RQ" at 15, id at
    // 18, address at 27, length at 36. The payload area therefore starts at 39.
    ASSERT_EQ(std::strlen(text), 38u);
    std::memcpy(expected.data() + 1, text, 38);
    expected[107] = 0xF7;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(msg[i], expected[i]);
    }
}

TEST(MscpBuild, EveryTypeNumberGivesItsCode) {
    const struct {
        int type;
        const char* code;
    } rows[] = {{1, "RQ"},
                {2, "RS"},
                {3, "CH"},
                {4, "CF"},
                {5, "ER"},
                {6, "AL"},
                // Only the low byte of the type number counts.
                {0x103, "CH"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const message_t msg = built(row.type, 7, 0x90000, "");
        // The two-letter command code sits at bytes 15 and 16. For type 0x103, only the low byte 3
        // is encoded, which gives "CH".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.data()) + 15, 2), row.code);
        EXPECT_EQ(mscp_get_type(msg.data()), row.type & 0xFF);
        EXPECT_EQ(mscp_check_header(msg.data(), mscp_message_size), 0);
        EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
    }
}

TEST(MscpBuild, UnknownTypeLeavesOnlyTheLeadingFieldsFilled) {
    for (const int type : {0, 7, 0xFF, -1}) {
        SCOPED_TRACE(type);
        message_t msg{};
        msg.fill(0xAA);
        // An unknown type returns -3. Only the start byte and the 14 characters up to the
        // destination separator are written, and everything from byte 15 onward is zero, including
        // the payload.
        EXPECT_EQ(mscp_build(msg.data(), 0x00, 0x0A, type, 5, 0x90000, "ABCD", 4), -3);
        const char* head = "MSCP|01|00|0A|";
        EXPECT_EQ(msg[0], 0xF0);
        EXPECT_EQ(std::memcmp(msg.data() + 1, head, 14), 0);
        for (std::size_t i = 15; i < msg.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(msg[i], 0);
        }
    }
}

TEST(MscpBuild, FullPayloadFillsTheAreaAndPassesBothChecks) {
    std::string payload(64, ' ');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = "0123456789ABCDEF"[i % 16];
    }
    const message_t msg = built(mscp_type_ch, 2, 0x90000, payload);
    // The length field holds hex digits, so 64 is written as "40". The payload fills 39 to 102
    // exactly, leaving the trailer zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.data()) + 36, 2), "40");
    EXPECT_EQ(std::memcmp(msg.data() + 39, payload.data(), 64), 0);
    EXPECT_EQ(msg[103], 0);
    EXPECT_EQ(msg[104], 0);
    EXPECT_EQ(msg[105], 0);
    EXPECT_EQ(msg[106], 0);
    EXPECT_EQ(msg[107], 0xF7);
    EXPECT_EQ(mscp_check_header(msg.data(), mscp_message_size), 0);
    EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
    EXPECT_EQ(mscp_get_length(msg.data()), 64);
}

TEST(MscpBuild, OverlongPayloadIsRefusedAndBufferUntouched) {
    const std::string payload(255, 'A');
    for (const int length : {65, 100, 255}) {
        SCOPED_TRACE(length);
        message_t msg{};
        msg.fill(0x55);
        // Any length above 64 returns -1 before any byte is written, so the 0x55 fill survives.
        // The lengths 65, 100 and 255 all stay the same after the uint8 cast.
        EXPECT_EQ(mscp_build(msg.data(), 0, 1, mscp_type_ch, 1, 0x90000, payload.data(),
                             static_cast<std::uint8_t>(length)),
                  -1);
        for (const auto b : msg) {
            EXPECT_EQ(b, 0x55);
        }
    }
}

TEST(MscpBuild, NullPayloadKeepsStatedLengthOverZeroArea) {
    message_t msg{};
    msg.fill(0xAA);
    // With a null payload, the stated length of 8 is still written while the area stays zero, and
    // the message check still passes because it never reads the payload contents.
    ASSERT_EQ(mscp_build(msg.data(), 0, 1, mscp_type_ch, 3, 0x4F706, nullptr, 8), 0);
    EXPECT_EQ(mscp_get_length(msg.data()), 8);
    for (int i = 39; i < 107; ++i) {
        EXPECT_EQ(msg[static_cast<std::size_t>(i)], 0);
    }
    EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
}

TEST(MscpBuild, OnlyLowByteOfNodesIsEncoded) {
    message_t msg{};
    // Only the low byte of each node is written: 0x1234 becomes "34" at byte 9, and 0x10A becomes
    // "0A" at byte 12.
    ASSERT_EQ(mscp_build(msg.data(), 0x1234, 0x10A, mscp_type_rq, 1, 0, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(msg.data() + 9, "34|0A", 5), 0);
}

TEST(MscpReaders, ReadFieldsOfABuiltMessage) {
    const message_t msg = built(mscp_type_cf, 0xCAFE0001, 0x8FFE0, "000001FE");
    EXPECT_EQ(mscp_get_type(msg.data()), mscp_type_cf);
    EXPECT_EQ(mscp_get_id(msg.data()), 0xCAFE0001u);
    EXPECT_EQ(mscp_get_address(msg.data()), 0x8FFE0u);
    EXPECT_EQ(mscp_get_length(msg.data()), 8);
    // With a null destination, mscp_get_payload returns a pointer to byte 39 inside the message
    // itself.
    EXPECT_EQ(mscp_get_payload(msg.data(), nullptr), msg.data() + 39);
}

TEST(MscpReaders, UnknownCommandReadsAsTypeZero) {
    message_t msg = built(mscp_type_rs, 1, 1, "");
    // Only the six upper-case codes are recognised. Lower case, reversed letters and near misses
    // all read as mscp_type_unknown.
    for (const char* code : {"XX", "rq", "R ", "QR", "RR"}) {
        SCOPED_TRACE(code);
        std::memcpy(msg.data() + 15, code, 2);
        EXPECT_EQ(mscp_get_type(msg.data()), mscp_type_unknown);
    }
}

TEST(MscpReaders, PayloadCopyTakesExactlyTheEncodedLength) {
    message_t msg = built(mscp_type_rs, 1, 0x80000, "0123");
    // More non-zero bytes in the area than the length says.
    std::memset(msg.data() + 43, 'Z', 20);
    std::array<std::uint8_t, 64> dest{};
    dest.fill('.');
    EXPECT_EQ(mscp_get_payload(msg.data(), dest.data()), dest.data());
    EXPECT_EQ(std::memcmp(dest.data(), "0123", 4), 0);
    for (std::size_t i = 4; i < dest.size(); ++i) {
        EXPECT_EQ(dest[i], '.');
    }
}

TEST(MscpReaders, PayloadCopyOfUncheckedLengthStaysInsideTheArea) {
    message_t msg = built(mscp_type_rs, 1, 0x80000, "");
    // Writing "FF" at byte 36 makes the length 255, which no check has refused, so the copy must
    // still be limited to the 64-byte area.
    std::memcpy(msg.data() + 36, "FF", 2);
    // Exactly 64 bytes: a longer copy would show up under AddressSanitizer.
    auto dest = std::make_unique<std::uint8_t[]>(64);
    EXPECT_EQ(mscp_get_payload(msg.data(), dest.get()), dest.get());
}

// A valid message damaged in exactly one place.
struct damage_t {
    const char* name;
    int offset;
    std::uint8_t value;
    int header_result;
    int message_result;
};

class MscpDamage : public testing::TestWithParam<damage_t> {};

TEST_P(MscpDamage, FirstFailingTestDecides) {
    const damage_t& row = GetParam();
    // The message built here has the length "08" at bytes 36 and 37. The two ASSERTs confirm that
    // it passes both checks before the single byte is changed.
    message_t msg = built(mscp_type_rs, 0x12, 0x30001, "00000001");
    ASSERT_EQ(mscp_check_header(msg.data(), mscp_message_size), 0);
    ASSERT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
    msg[static_cast<std::size_t>(row.offset)] = row.value;
    EXPECT_EQ(mscp_check_header(msg.data(), mscp_message_size), row.header_result);
    EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), row.message_result);
}

// The header codes run -2 to -6 in field order: start, magic, separator, version, end. The message
// codes run -2 to -17 from byte 8 to byte 107. In length_65, '4' over "08" makes "48", which is 72
// and above 64, so the check returns -14. The version digits at bytes 6 and 7 must be upper-case
// hex, but any such value passes.
INSTANTIATE_TEST_SUITE_P(
    OneFault, MscpDamage,
    testing::Values(
        // The header check; the message check never looks at bytes 0 to 7.
        damage_t{"start_not_sysex", 0, 0x90, -2, 0}, damage_t{"magic_m", 1, 'N', -3, 0},
        damage_t{"magic_p", 4, 'p', -3, 0}, damage_t{"first_separator", 5, ':', -4, 0},
        damage_t{"version_lower_case", 6, 'a', -5, 0}, damage_t{"version_letter", 7, 'G', -5, 0},
        damage_t{"version_other_value", 7, '9', 0, 0},
        // The last byte is the end byte of both checks.
        damage_t{"end_byte", 107, 0xF0, -6, -17},
        // The message check.
        damage_t{"separator_8", 8, '/', 0, -2}, damage_t{"source_lower_case", 9, 'a', 0, -3},
        damage_t{"source_space", 10, ' ', 0, -3}, damage_t{"separator_11", 11, 0, 0, -4},
        damage_t{"destination_lower_case", 13, 'a', 0, -5},
        damage_t{"destination_letter", 12, 'Z', 0, -5}, damage_t{"separator_14", 14, '-', 0, -6},
        damage_t{"command_unknown", 15, 'X', 0, -7}, damage_t{"command_lower_case", 16, 's', 0, -7},
        damage_t{"separator_17", 17, '|' + 1, 0, -8}, damage_t{"id_lower_case", 18, 'f', 0, -9},
        damage_t{"id_last_digit", 25, 0, 0, -9}, damage_t{"separator_26", 26, 'A', 0, -10},
        damage_t{"address_lower_case", 27, 'e', 0, -11},
        damage_t{"address_last_digit", 34, '|', 0, -11}, damage_t{"separator_35", 35, '0', 0, -12},
        damage_t{"length_lower_case", 36, 'a', 0, -13}, damage_t{"length_second", 37, 'x', 0, -13},
        damage_t{"length_65", 36, '4', 0, -14}, damage_t{"separator_38", 38, 0, 0, -15},
        damage_t{"trailer_103", 103, 1, 0, -16},
        // Neither check looks at the payload contents nor at bytes 104 to 106.
        damage_t{"payload_byte", 50, 0xFF, 0, 0}, damage_t{"trailer_104", 104, 0x7F, 0, 0},
        damage_t{"trailer_106", 106, 'X', 0, 0}),
    [](const testing::TestParamInfo<damage_t>& row) { return std::string(row.param.name); });

TEST(MscpChecks, LengthOfExactly64Passes) {
    message_t msg = built(mscp_type_rs, 1, 1, "");
    // 64 ("40") is the largest accepted length, and 65 ("41") already returns -14.
    std::memcpy(msg.data() + 36, "40", 2);
    EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
    std::memcpy(msg.data() + 36, "41", 2);
    EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), -14);
}

TEST(MscpChecks, EveryCommandCodeIsAccepted) {
    for (const char* code : {"RQ", "RS", "CH", "CF", "AL", "ER"}) {
        SCOPED_TRACE(code);
        message_t msg = built(mscp_type_rs, 1, 1, "");
        std::memcpy(msg.data() + 15, code, 2);
        // The message check accepts each of the six codes at bytes 15 and 16, whatever type the
        // message was built with.
        EXPECT_EQ(mscp_check_message(msg.data(), mscp_message_size), 0);
    }
}

// Buffers of every interesting size, each exactly as large as the size given.
struct size_case_t {
    const char* name;
    int size;
    bool end_byte_last; // put 0xF7 at size - 1
    int header_result;
    int message_result;
};

class MscpSize : public testing::TestWithParam<size_case_t> {};

// The valid message is cut short or zero-padded to row.size, optionally ended with 0xF7, and then
// copied to a heap buffer of exactly that size. Any read past the end therefore shows under
// AddressSanitizer.
TEST_P(MscpSize, ChecksStayInsideTheBuffer) {
    const size_case_t& row = GetParam();
    const message_t valid = built(mscp_type_rs, 9, 0x10004, "00000001");
    std::vector<std::uint8_t> source(valid.begin(), valid.end());
    source.resize(static_cast<std::size_t>(row.size), 0);
    // The empty() guard keeps the size 0 row from writing at index -1.
    if (row.end_byte_last && !source.empty()) {
        source[source.size() - 1] = 0xF7;
    }
    const auto buffer = exact_copy(source.data(), source.size());
    EXPECT_EQ(mscp_check_header(buffer.get(), row.size), row.header_result);
    EXPECT_EQ(mscp_check_message(buffer.get(), row.size), row.message_result);
}

// The header check needs at least 8 bytes and 0xF7 in the last one. The message check needs at
// least 108 bytes and ignores the buffer's last byte, so the 109-byte unended buffer passes it.
// Anything shorter returns -1 from either check.
INSTANTIATE_TEST_SUITE_P(
    AnySize, MscpSize,
    testing::Values(size_case_t{"empty", 0, false, -1, -1}, size_case_t{"one", 1, false, -1, -1},
                    size_case_t{"seven", 7, false, -1, -1},
                    // Byte 7 is a version digit, so it cannot also be the end byte.
                    size_case_t{"eight", 8, false, -6, -1},
                    size_case_t{"eight_ending_f7", 8, true, -5, -1},
                    size_case_t{"hundred_seven", 107, true, 0, -1},
                    size_case_t{"hundred_seven_unended", 107, false, -6, -1},
                    size_case_t{"exact", 108, false, 0, 0},
                    size_case_t{"longer_ending_f7", 109, true, 0, 0},
                    size_case_t{"longer_unended", 109, false, -6, 0},
                    size_case_t{"much_longer", 300, true, 0, 0}),
    [](const testing::TestParamInfo<size_case_t>& row) { return std::string(row.param.name); });

TEST(MscpChecks, LongerBufferNeedsEndByteAt107Too) {
    const message_t valid = built(mscp_type_rs, 9, 0x10004, "");
    std::vector<std::uint8_t> source(120, 0);
    std::memcpy(source.data(), valid.data(), valid.size());
    source[107] = 0;
    source.back() = 0xF7;
    const auto buffer = exact_copy(source.data(), source.size());
    EXPECT_EQ(mscp_check_header(buffer.get(), 120), 0);
    // The header check is satisfied by 0xF7 in the last byte, number 119. The message check still
    // needs 0xF7 at byte 107, which was cleared here, so it returns -17.
    EXPECT_EQ(mscp_check_message(buffer.get(), 120), -17);
}

TEST(MscpChecks, NegativeSizeIsTooShort) {
    const message_t valid = built(mscp_type_rs, 9, 0x10004, "");
    // Negative sizes, and a null pointer with size 0, return -1 without reading the buffer.
    EXPECT_EQ(mscp_check_header(valid.data(), -1), -1);
    EXPECT_EQ(mscp_check_message(valid.data(), -108), -1);
    EXPECT_EQ(mscp_check_header(nullptr, 0), -1);
    EXPECT_EQ(mscp_check_message(nullptr, 0), -1);
}

} // namespace
