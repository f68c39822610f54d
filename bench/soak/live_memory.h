#pragma once

#include <cstdint>

// What a process holds at one moment, measured from inside it.
struct memory_sample_t {
    // Bytes in heap blocks handed out and not yet freed, by every thread
    // (glibc's mallinfo2: arenas and separately mapped blocks).
    std::int64_t heap_bytes = 0;
    // Bytes held through the global operator new, counted by counting_new.cpp
    // where that file is linked in; 0 elsewhere.
    std::int64_t new_bytes = 0;
    // Resident set size (VmRSS in /proc/self/status); -1 when unreadable.
    long resident_kib = -1;
};

[[nodiscard]] memory_sample_t sample_memory();

// Resident set size of any process from /proc/<pid>/status; -1 when unreadable.
[[nodiscard]] long resident_kib_of(int pid);
