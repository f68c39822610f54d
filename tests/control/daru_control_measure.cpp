// Measures the control thread against an emulated box that answers at once:
// the time from start() to the calibration confirmation, and the CPU time the
// thread uses while it idles between polls. Prints figures; asserts nothing.
#include "control/CDaruControl.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Shared between the confirmation handler, which runs on the control thread, and the waiting
// thread; controlThread records that thread's id so its CPU clock can be read later.
struct calibration_wait_t {
    std::mutex mutex;
    std::condition_variable done;
    bool calibrated = false;
    pthread_t controlThread{};
};

// Turns a clock_gettime reading into seconds.
double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// User plus system CPU time of the whole process, in seconds; the microsecond fields are summed
// before scaling.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Starts a control thread and waits for the calibration confirmation; returns
// the milliseconds it took, or a negative number when it never came.
double startUpMs(CDaruControl& control, calibration_wait_t& wait) {
    // Connected before start() so the confirmation cannot be emitted unheard; with no context
    // object, the handler runs on the emitting control thread.
    QObject::connect(&control, &CDaruControl::msgConfirmed, [&wait](int cmd, int value) {
        // Only a successful calibration confirmation ends the wait; a value of 0 would keep
        // waiting until the 20 s limit.
        if (cmd == 0x80000 && value == 1) {
            {
                std::lock_guard<std::mutex> lock(wait.mutex);
                wait.calibrated = true;
                // pthread_self here is the control thread, since the signal is emitted there.
                wait.controlThread = pthread_self();
            }
            wait.done.notify_all();
        }
    });
    // Timing starts before start(), so thread creation is counted.
    const auto started = clock_type::now();
    control.start(QThread::LowPriority);
    std::unique_lock<std::mutex> lock(wait.mutex);
    // The predicate also covers a notification that came before the wait began.
    if (!wait.done.wait_for(lock, std::chrono::seconds(20), [&] { return wait.calibrated; })) {
        return -1.0;
    }
    return std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
}

} // namespace

int main() {
    emulated_box::box_t box;
    emulated_box::port_attachment_t attachment(box);

    constexpr int runs = 15;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // A fresh object for each run, so each run measures a full start-up.
        CDaruControl control;
        calibration_wait_t wait;
        const double ms = startUpMs(control, wait);
        if (ms < 0) {
            std::printf("run %d: no calibration confirmation within 20 s\n", run);
            return 1;
        }
        times.push_back(ms);
    }
    // Sorting makes the middle element, times[7] of 15, the median, and the ends the min and max.
    std::sort(times.begin(), times.end());
    for (const double t : times) {
        std::printf("%.1f ", t);
    }
    std::printf("ms\n");
    std::printf("start() to calibration confirmation over %d runs: median %.1f ms, min %.1f ms, "
                "max %.1f ms\n",
                runs, times[times.size() / 2], times.front(), times.back());

    // Idle: everything answered, nothing pending, the loop sleeps between polls.
    CDaruControl control;
    calibration_wait_t wait;
    if (startUpMs(control, wait) < 0) {
        return 1;
    }
    clockid_t threadClock{};
    // The control thread's own CPU clock leaves out the waiting thread and the emulated box.
    if (pthread_getcpuclockid(wait.controlThread, &threadClock) != 0) {
        std::printf("no CPU clock for the control thread\n");
        return 1;
    }
    // Half a second after the confirmation, so the thread settles into idle polling before the
    // measured window opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    constexpr double idleSeconds = 5.0;
    timespec before{};
    timespec after{};
    clock_gettime(threadClock, &before);
    const double processBefore = processCpuSeconds();
    const auto wallBefore = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    clock_gettime(threadClock, &after);
    const double processAfter = processCpuSeconds();
    const double wall = std::chrono::duration<double>(clock_type::now() - wallBefore).count();
    const double threadCpu = seconds(after) - seconds(before);
    // The window holds wall/0.2 cycles: over 5 s that is 25, so 0.25 ms of CPU would print 10 us
    // per cycle.
    std::printf("idle control thread over %.1f s: %.3f ms CPU (%.4f %% of one core, %.1f us per "
                "200 ms cycle)\n",
                wall, 1e3 * threadCpu, 100.0 * threadCpu / wall, 1e6 * threadCpu / (wall / 0.2));
    // The process figure includes the control thread too, so it can only be larger than the
    // thread's figure.
    std::printf("whole process meanwhile (platform layer and box included): %.3f ms CPU\n",
                1e3 * (processAfter - processBefore));
    return 0;
}
