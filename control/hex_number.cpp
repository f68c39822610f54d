/*
 * Reads one hexadecimal int from a buffer bounded by a length rather than by a terminator, without
 * locale or stream. The white space and digit tests are fixed sets, so the locale cannot change
 * the result, and the magnitude saturates so that any run of digits ends at INT_MAX or INT_MIN.
 */
#include "control/hex_number.h"

#include <climits>

namespace {

// The classic locale's white space, whatever locale the program runs in.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

int readHexNumber(const char* text, int length) {
    int i = 0;
    while (i < length && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when both of its characters lie inside `length`; "0x" alone skips
    // both and reads no digits, giving 0.
    if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    // Past this the result is clamped anyway; stopping here keeps it from overflowing.
    constexpr long long saturated = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < length; ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0) {
            break;
        }
        magnitude = magnitude * 16 + digit;
        if (magnitude > saturated) {
            magnitude = saturated;
        }
    }
    // Saturating at INT_MAX + 1 lets "-80000000" come out as exactly INT_MIN, while "80000000" and
    // anything longer clamp to INT_MAX.
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}
