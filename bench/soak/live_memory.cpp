/*
 * Measures memory from inside the process: resident set size is read from /proc, and a sample
 * joins it with glibc's heap totals and the bytes counted through operator new.
 */
#include "live_memory.h"

#include "counted_new.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

long resident_kib_of(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    // stdio and a fixed line buffer: reading must not disturb the heap it measures.
    std::FILE* status = std::fopen(path, "re");
    if (status == nullptr) {
        return -1;
    }
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // Only the first VmRSS line counts; when no number follows it, kib stays -1.
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            (void)std::sscanf(line + 6, "%ld", &kib);
            break;
        }
    }
    (void)std::fclose(status);
    return kib;
}

memory_sample_t sample_memory() {
    const struct mallinfo2 info = mallinfo2();
    memory_sample_t sample;
    // uordblks holds the bytes of arena blocks in use and hblkhd those of separately mapped
    // blocks, so their sum is the live heap.
    sample.heap_bytes = static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    sample.new_bytes = counted_new_bytes();
    sample.resident_kib = resident_kib_of(static_cast<int>(getpid()));
    return sample;
}
