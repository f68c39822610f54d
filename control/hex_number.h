#pragma once

// Reads `length` characters of text as one hexadecimal int the way a standard
// input stream in hex mode reads it: leading white space skipped, an optional
// sign, an optional "0x", digits of either case, stopping at the first other
// character. No number at all gives 0; a number beyond the range of int gives
// the nearest limit. Never reads beyond `length` characters.
[[nodiscard]] int readHexNumber(const char* text, int length);
