#pragma once

#include <cstdint>

// Bytes currently held through the global operator new: counted when
// counting_new.cpp replaces the operators in the program, else always 0.
[[nodiscard]] std::int64_t counted_new_bytes();
