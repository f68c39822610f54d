// Soak of the control thread and the emulated box, in one process: the thread
// talks to the box through the real MIDI devices and the platform layer's
// virtual ports, and is given a long run of gain changes, in turn calibrated,
// flat and mute. Live heap and resident memory are sampled after a warm-up
// and then every so many changes, each time with every message answered.
// Prints figures, one line per sample, and the growth per change after the
// warm-up; exits 1 only when the run itself could not be made.
//   control_soak [changes, default 100000] [warm-up, default 1000] [box pid]
// With a process id the box is that process instead (zelphgain-box on the
// ALSA sequencer, for the build of this soak named box_soak), and its
// resident memory is sampled beside ours.
#include "control/CDaruControl.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"
#include "live_memory.h"

#include <QMutexLocker>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Unanswered messages allowed before the next change waits. The pool has 64
// records for the sends, the answers queued at the input and the parser.
constexpr int MaxInFlight = 24;
// Messages of the start-up dialogue with a healthy box and array.
constexpr std::size_t StartUpMessages = 8;
constexpr auto Patience = 60s;

class SoakControl : public CDaruControl {
public:
    int pendingCount() {
        QMutexLocker lock(&sendLock);
        return static_cast<int>(pendingIds.size());
    }
};

// Polls until `done` holds; false once `Patience` has passed.
template <typename Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Sample {
    long changes;
    memory_sample_t memory;
    long boxResidentKib;
};

void print(const Sample& s, bool boxApart) {
    std::printf("changes %7ld  heap %9lld B  new %9lld B  resident %6ld KiB", s.changes,
                static_cast<long long>(s.memory.heap_bytes),
                static_cast<long long>(s.memory.new_bytes), s.memory.resident_kib);
    if (boxApart) {
        std::printf("  box resident %6ld KiB", s.boxResidentKib);
    }
    std::printf("\n");
    std::fflush(stdout);
}

long argument(int argc, char** argv, int at, long fallback) {
    return argc > at ? std::strtol(argv[at], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    const long changes = argument(argc, argv, 1, 100000);
    const long warmUp = argument(argc, argv, 2, 1000);
    const int boxPid = static_cast<int>(argument(argc, argv, 3, 0));
    if (changes <= 0 || warmUp <= 0 || warmUp > changes || boxPid < 0) {
        std::fprintf(stderr, "usage: control_soak [changes] [warm-up <= changes] [box pid]\n");
        return 2;
    }
    const long every = std::max(warmUp, changes / 10);
    const bool boxApart = boxPid > 0;

    std::unique_ptr<emulated_box::box_t> box;
    std::unique_ptr<emulated_box::port_attachment_t> attachment;
    if (!boxApart) {
        box = std::make_unique<emulated_box::box_t>();
        attachment = std::make_unique<emulated_box::port_attachment_t>(*box);
    }
    SoakControl control;
    std::atomic<bool> calibrated{false};
    QObject::connect(&control, &CDaruControl::msgConfirmed, [&calibrated](int cmd, int value) {
        if (cmd == CDaruControl::AddrCalibration && value == 1) {
            calibrated = true;
        }
    });
    control.start(QThread::LowPriority);
    if (!waitUntil([&] { return calibrated.load(); })) {
        std::fprintf(stderr, "control_soak: the calibration was never read\n");
        return 1;
    }

    if (boxApart) {
        std::printf("control_soak: %ld gain changes (calibrated, flat, mute in turn) from the "
                    "control thread to the box process %d\n",
                    changes, boxPid);
    } else {
        std::printf("control_soak: %ld gain changes (calibrated, flat, mute in turn) from the "
                    "control thread to the emulated box over the virtual ports\n",
                    changes);
    }
    long failedSends = 0;
    // Room for every sample up front: growing it would show in the figures.
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(changes / every + 2));
    std::size_t expectedAtBox = StartUpMessages;
    for (long i = 1; i <= changes; ++i) {
        if (!waitUntil([&] { return control.pendingCount() < MaxInFlight; })) {
            std::fprintf(stderr, "control_soak: the box stopped answering\n");
            return 1;
        }
        const float gain = static_cast<float>(-10 + i % 41);
        int result = 0;
        switch (i % 3) {
        case 0:
            result = control.setGain(gain, true);
            break;
        case 1:
            result = control.setGain(gain, false);
            break;
        default:
            result = control.mute();
            break;
        }
        if (result == 0) {
            ++expectedAtBox;
        } else {
            ++failedSends;
        }
        if (i == warmUp || i % every == 0 || i == changes) {
            // Every message arrived and every answer was handled.
            if (!waitUntil([&] {
                    return (!box || box->received_count() == expectedAtBox) &&
                           control.pendingCount() == 0;
                })) {
                std::fprintf(stderr, "control_soak: messages went missing\n");
                return 1;
            }
            samples.push_back({i, sample_memory(), boxApart ? resident_kib_of(boxPid) : -1});
            print(samples.back(), boxApart);
        }
    }

    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const long after = last.changes - first.changes;
    const long long heapGrowth = last.memory.heap_bytes - first.memory.heap_bytes;
    const long long newGrowth = last.memory.new_bytes - first.memory.new_bytes;
    std::printf(
        "after the warm-up of %ld changes, over %ld more: heap %+lld B (%.4f B per change), "
        "new %+lld B (%.4f B per change), resident %+ld KiB\n",
        first.changes, after, heapGrowth,
        after > 0 ? static_cast<double>(heapGrowth) / static_cast<double>(after) : 0.0, newGrowth,
        after > 0 ? static_cast<double>(newGrowth) / static_cast<double>(after) : 0.0,
        last.memory.resident_kib - first.memory.resident_kib);
    if (box) {
        std::printf("failed sends %ld; messages at the box %zu, answers given %zu\n", failedSends,
                    box->received_count(), box->answers_given());
    } else {
        std::printf("failed sends %ld; box resident %+ld KiB\n", failedSends,
                    last.boxResidentKib - first.boxResidentKib);
    }
    return 0;
}
