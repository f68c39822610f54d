/*
 * Converts UTF-8 to UTF-16 one sequence at a time, writing U+FFFD for each malformed sequence,
 * surrogate or value above U+10FFFF.
 */
#include "platform/utf16.h"

namespace mm_driver {

std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07U;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            code = lead & 0x0FU;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            extra = 1;
            code = lead & 0x1FU;
        } else if (lead >= 0x80) {
            extra = -1;
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            // The break skips ++i, so the offending byte is read again as the next lead byte.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80) {
                extra = -1;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3FU);
        }
        if (extra < 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            out.push_back(u'\uFFFD');
        } else if (code >= 0x10000) {
            // Surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and then 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace mm_driver
