// Start-up of zelphgain-demo beside a minimal Qt widgets window, both seen
// from outside in a private X server: time from start to the window's first
// paint, peak resident memory, and for the demo the time to its third light.
//   startup_measure [runs]
#include "child_process.h"
#include "x_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double paintMs = -1;
    double lightsMs = -1;
    long peakKiB = -1;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A mapped window shows whatever lies below it until the program paints it;
// painted, most of it is the light grey of the window background.
bool painted(XSession& x, const Geometry& g) {
    const Screenshot shot = x.grab(g);
    long grey = 0;
    for (int y = g.y; y < g.y + g.height; ++y) {
        for (int xx = g.x; xx < g.x + g.width; ++xx) {
            const Rgb p = shot.at(xx, y);
            grey += p.r == p.g && p.g == p.b && p.r > 200 && p.r < 250;
        }
    }
    return grey * 4 > static_cast<long>(g.width) * g.height;
}

Run measure(const std::string& program, const std::string& title, bool waitForLights) {
    XSession x;
    Run run;
    if (!x.running()) {
        std::fprintf(stderr, "no X server: %s\n", x.failure().c_str());
        return run;
    }
    const Clock::time_point start = Clock::now();
    ChildProcess child(
        {std::string(ZG_BIN_DIR) + "/" + program},
        {x.displayVariable(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" ZG_RUNTIME_DIR});
    unsigned long window = 0;
    while (msSince(start) < 30000 && run.paintMs < 0) {
        const auto windows = x.windowsNamed(title);
        if (!windows.empty()) {
            window = windows.front();
            const auto g = x.geometry(window);
            if (g && g->width > 0 && painted(x, *g)) {
                run.paintMs = msSince(start);
            }
        }
        if (child.waitForExit(std::chrono::milliseconds(0))) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (waitForLights) {
        while (msSince(start) < 30000 && run.lightsMs < 0) {
            const auto g = x.geometry(window);
            if (g && x.grab(*g).countBlobs(g->y, g->y + g->height / 3, isGreen, 20) == 3) {
                run.lightsMs = msSince(start);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        (void)x.requestClose(window);
    }
    if (child.waitForExit(std::chrono::seconds(20))) {
        run.peakKiB = child.peakResidentKiB().value_or(-1);
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void report(const char* name, const std::vector<Run>& runs, bool lights) {
    std::vector<double> paint;
    std::vector<double> lit;
    std::vector<double> peak;
    for (const Run& r : runs) {
        paint.push_back(r.paintMs);
        lit.push_back(r.lightsMs);
        peak.push_back(static_cast<double>(r.peakKiB) / 1024.0);
    }
    std::printf("%-16s first paint %7.1f ms   peak memory %6.1f MiB", name, median(paint),
                median(peak));
    if (lights) {
        std::printf("   third light on %7.1f ms", median(lit));
    }
    std::printf("   (medians of %zu runs)\n", runs.size());
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Run> minimal;
    std::vector<Run> demo;
    // Interleaved, so that both see the same machine.
    for (int i = 0; i < count; ++i) {
        minimal.push_back(measure("minimal_window", "minimal", false));
        demo.push_back(measure("zelphgain-demo", "vididavov", true));
    }
    report("minimal window", minimal, false);
    report("zelphgain-demo", demo, true);
    return 0;
}
