/*
 * Gives one private-memory figure per platform and a way to end the process with a status. On
 * Windows both use the process APIs; elsewhere the figure is read from /proc/self/status and the
 * process ends through the ordinary exit.
 */
#include "dialogue_check/process_memory.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

std::uint64_t process_private_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters) == 0) {
        return 0;
    }
    // Some implementations leave the private bytes at 0; the commit charge is
    // the same figure there.
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

void end_process(int status) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

#else
#include <fstream>
#include <string>

std::uint64_t process_private_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            std::uint64_t kib = 0;
            status >> kib;
            // The status file gives RssAnon in kB, so 1500 becomes 1536000 bytes.
            return kib * 1024;
        }
        // Skips the rest of any line that is not RssAnon, up to 1024 characters.
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

void end_process(int status) {
    std::exit(status);
}
#endif
