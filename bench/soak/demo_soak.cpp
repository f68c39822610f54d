// Soak of zelphgain-demo as a user runs it: a private X server, the window
// given gain after gain with real key events (the entry selected, one digit
// typed, so each key press makes exactly one new gain), and the demo's
// resident memory read from /proc after a warm-up and then every so many
// changes. A change counts once the emulated array has reported its table on
// the demo's standard output. Prints one line per sample; exits 1 only when
// the run itself could not be made.
//   demo_soak [changes, default 3000] [warm-up, default 300]
#include "child_process.h"
#include "strip_parts.h"
#include "live_memory.h"
#include "x_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string Title = "vididavov";
const std::string Program = std::string(ZG_BIN_DIR) + "/zelphgain-demo";

// Our own child running the demo: its parent is this process.
int demoPid() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    int found = -1;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        std::FILE* stat = std::fopen(path, "re");
        if (stat == nullptr) {
            continue;
        }
        char name[64] = {};
        char state = 0;
        int parent = 0;
        const int read = std::fscanf(stat, "%*d (%63[^)]) %c %d", name, &state, &parent);
        (void)std::fclose(stat);
        if (read == 3 && parent == getpid() && std::string(name).rfind("zelphgain-dem", 0) == 0) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

bool isGainTable(const std::string& line) {
    return line.rfind("gain table", 0) == 0;
}

long argument(int argc, char** argv, int at, long fallback) {
    return argc > at ? std::strtol(argv[at], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    const long changes = argument(argc, argv, 1, 3000);
    const long warmUp = argument(argc, argv, 2, 300);
    if (changes <= 0 || warmUp <= 0 || warmUp > changes) {
        std::fprintf(stderr, "usage: demo_soak [changes] [warm-up <= changes]\n");
        return 2;
    }
    const long every = std::max(warmUp, changes / 10);

    XSession x;
    if (!x.running()) {
        std::fprintf(stderr, "demo_soak: no X server: %s\n", x.failure().c_str());
        return 1;
    }
    ChildProcess demo(
        {Program}, {x.displayVariable(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR});
    if (!x.waitForWindows(Title, 1, 30000)) {
        std::fprintf(stderr, "demo_soak: the window did not appear\n");
        return 1;
    }
    const unsigned long window = x.windowsNamed(Title).front();
    // The window may still be settling its size, and the lights their state.
    std::this_thread::sleep_for(3s);
    const std::optional<Geometry> g = x.geometry(window);
    const auto entry = g ? findGainEntry(x, *g) : std::nullopt;
    const int pid = demoPid();
    if (!entry || pid <= 0 || !x.click(entry->first, entry->second)) {
        std::fprintf(stderr, "demo_soak: no entry field or no demo process found\n");
        return 1;
    }

    std::printf("demo_soak: %ld gain changes typed into zelphgain-demo (pid %d) under Xvfb\n",
                changes, pid);
    std::printf("changes %6d  resident %6ld KiB (before the first change)\n", 0,
                resident_kib_of(pid));
    std::size_t seen = demo.lineCount();
    long firstResident = -1;
    long missed = 0;
    int digit = 0;
    int step = 1;
    for (long i = 1; i <= changes; ++i) {
        // 0, 1, ..., 9, 8, ..., 0, 1, ...: each differs from the one before.
        if (digit + step < 0 || digit + step > 9) {
            step = -step;
        }
        digit += step;
        if (!x.key("ctrl+a") || !x.typeText(std::to_string(digit))) {
            std::fprintf(stderr, "demo_soak: xdotool failed\n");
            return 1;
        }
        const auto line = demo.waitForLine(isGainTable, 10s, seen);
        if (!line) {
            ++missed;
        } else {
            seen = *line + 1;
        }
        if (i == warmUp || i % every == 0 || i == changes) {
            const long resident = resident_kib_of(pid);
            if (firstResident < 0) {
                firstResident = resident;
            }
            std::printf("changes %6ld  resident %6ld KiB\n", i, resident);
            std::fflush(stdout);
        }
    }
    const long lastResident = resident_kib_of(pid);
    std::printf("after the warm-up of %ld changes, over %ld more: resident %+ld KiB; "
                "changes that reached no table %ld\n",
                warmUp, changes - warmUp, lastResident - firstResident, missed);

    (void)x.requestClose(window);
    const auto code = demo.waitForExit(15s);
    const auto peak = demo.peakResidentKiB();
    std::printf("demo exit %d, peak resident %ld KiB\n", code.value_or(-1), peak.value_or(-1));
    return 0;
}
