/*
 * Checks readHexNumber against a standard input stream reading the same text in hex mode. Signs,
 * leading white space, an optional 0x prefix, stopping at the first non-hex character and
 * saturation on overflow therefore all follow the stream's rules. A few values are also fixed by
 * hand. A third test reads from a heap buffer of exactly the given length, showing that nothing
 * past it is read and that a length of zero or less gives 0.
 */
#include "control/hex_number.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

// What a standard input stream in hex mode makes of the text.
int streamValue(const std::string& text) {
    // A failed extraction leaves value 0, and one out of range stores the nearest limit; these are
    // the results readHexNumber is compared with.
    std::istringstream in(text);
    int value = 0;
    in >> std::hex >> value;
    return value;
}

TEST(HexNumber, ReadsLikeAStreamInHexMode) {
    const std::string rows[] = {"00000001",
                                "00000000",
                                "0000000a",
                                "0000000A",
                                "FFFFFFFF",
                                "7FFFFFFF",
                                "80000000",
                                "-80000000",
                                "-80000001",
                                "-1",
                                "+1F",
                                "  1F",
                                "\t\n\v\f\r2",
                                "1F 2",
                                "12G4",
                                "G1",
                                "",
                                " ",
                                "+",
                                "-",
                                "+-1",
                                "0x1F",
                                "0X1f",
                                "0x",
                                "0xG",
                                "x1",
                                "deadBEEF",
                                std::string(64, 'F'),
                                std::string(64, '0') + "1",
                                "0000002Z0000"};
    for (const auto& text : rows) {
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_EQ(readHexNumber(text.data(), static_cast<int>(text.size())), streamValue(text));
    }
}

TEST(HexNumber, ChosenValues) {
    EXPECT_EQ(readHexNumber("00000001", 8), 1);
    EXPECT_EQ(readHexNumber("000001FE", 8), 0x1FE);
    EXPECT_EQ(readHexNumber("", 0), 0);
    EXPECT_EQ(readHexNumber("no number", 9), 0);
    // FFFFFFFF is out of range for int, so it saturates at INT_MAX rather than wrapping to -1.
    EXPECT_EQ(readHexNumber("FFFFFFFF", 8), INT_MAX);
    EXPECT_EQ(readHexNumber("-FFFFFFFF", 9), INT_MIN);
}

TEST(HexNumber, StopsAtTheGivenLength) {
    // A cut text is read as the stream would read it: " 0x12" cut to 3 is " 0x", and "-5" cut to 1
    // is "-", both 0.
    const struct {
        const char* text;
        int length;
        int expected;
    } rows[] = {{"1234", 2, 0x12}, {"1234", 0, 0}, {"1234", -5, 0},
                {" 0x12", 3, 0},   {"0x12", 1, 0}, {"-5", 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + std::to_string(row.length));
        // Lengths of zero or less allocate an empty buffer, and the function must still return 0
        // for them.
        const std::size_t size = row.length > 0 ? static_cast<std::size_t>(row.length) : 0;
        // Exactly `length` bytes, no terminator: a read beyond shows under AddressSanitizer.
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), row.text, size);
        EXPECT_EQ(readHexNumber(exact.get(), row.length), row.expected);
        EXPECT_EQ(readHexNumber(exact.get(), row.length), streamValue(std::string(row.text, size)));
    }
}

} // namespace
