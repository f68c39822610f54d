#pragma once

#include <string>

namespace mm_driver {

// UTF-8 to UTF-16, as drivers name their ports; a malformed sequence becomes
// U+FFFD.
[[nodiscard]] std::u16string to_utf16(const std::string& text);

} // namespace mm_driver
