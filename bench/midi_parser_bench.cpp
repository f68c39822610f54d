// Parser throughput beside its ceiling (memcpy) and its peer (libasound's
// MIDI event encoder) on the same streams, plus the MSCP codec and the pool.
// Run pinned and repeated, and read the medians:
//   taskset -c 1 midi_parser_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// Instruction counts, which hold still where times do not:
//   bench/count_instructions.sh <build-dir>
#include "bench_streams.h"
#include "control/mscp.h"
#include "midi/midi_msg_pool.h"
#include "parse_runners.h"
#include "sync_floor.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// The program that uses the pool always runs several threads, and glibc
// drops the lock prefix of a mutex while a process has only one, which would
// flatter a lock here. So this run has a second thread too, idle throughout.
class second_thread_t {
public:
    second_thread_t()
        : idle_([this] {
              std::unique_lock<std::mutex> guard(mutex_);
              wake_.wait(guard, [this] { return done_; });
          }) {}
    ~second_thread_t() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        idle_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread idle_;
};

const second_thread_t second_thread;

// Thread CPU time: on a shared machine a preempted pass would otherwise
// count the time it spent waiting.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// memcpy is so much faster than a pass that one copy is too short to time.
constexpr int copies_per_round = 16;

// Ours, libasound's encoder and memcpy on the same stream in the same run,
// one pass of each per round, so that every one of them sees the same
// machine and the ratios hold even when the absolute figures wander.
// Counters: bytes per second of each, and ours / libasound, ours / memcpy.
// Beside them the floor: the synchronisation our records cost with no
// parsing at all, and the ratios a parser paying only that would reach.
void bm_compare(benchmark::State& state, bench_stream_t (*make)(), std::size_t chunk) {
    const bench_stream_t stream = make();
    const std::size_t bytes = stream.bytes.size();
    our_parser_runner ours;
    alsa_encoder_runner alsa;
    if (!alsa.ready()) {
        state.SkipWithError("snd_midi_event_new failed");
        return;
    }
    std::vector<std::uint8_t> copy(bytes);
    sync_floor_runner floor(ours.records_per_call(stream.bytes, chunk));
    double floor_seconds = 0;
    double ours_seconds = 0;
    double alsa_seconds = 0;
    double memcpy_seconds = 0;
    std::size_t our_messages = 0;
    std::size_t alsa_messages = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        our_messages = ours.pass(stream.bytes, chunk);
        benchmark::DoNotOptimize(our_messages);
        double stop = cpu_seconds();
        ours_seconds += stop - start;

        start = stop;
        alsa_messages = alsa.pass(stream.bytes, chunk);
        benchmark::DoNotOptimize(alsa_messages);
        stop = cpu_seconds();
        alsa_seconds += stop - start;

        start = stop;
        for (int i = 0; i < copies_per_round; ++i) {
            std::memcpy(copy.data(), stream.bytes.data(), bytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        stop = cpu_seconds();
        memcpy_seconds += (stop - start) / copies_per_round;

        start = stop;
        benchmark::DoNotOptimize(floor.pass());
        stop = cpu_seconds();
        floor_seconds += stop - start;
    }
    if (our_messages != alsa_messages) {
        state.SkipWithError("ours and libasound counted different messages");
        return;
    }
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    const double ours_rate = total / ours_seconds;
    const double alsa_rate = total / alsa_seconds;
    const double memcpy_rate = total / memcpy_seconds;
    state.counters["ours_MB/s"] = ours_rate / 1e6;
    state.counters["alsa_MB/s"] = alsa_rate / 1e6;
    state.counters["memcpy_MB/s"] = memcpy_rate / 1e6;
    state.counters["ours/alsa"] = ours_rate / alsa_rate;
    state.counters["ours/memcpy"] = ours_rate / memcpy_rate;
    const double messages =
        static_cast<double>(our_messages) * static_cast<double>(state.iterations());
    state.counters["ours_ns/msg"] = ours_seconds * 1e9 / messages;
    state.counters["floor_ns/msg"] = floor_seconds * 1e9 / messages;
    state.counters["floor/alsa"] = alsa_seconds / floor_seconds;
    state.counters["floor/memcpy"] = memcpy_seconds / floor_seconds;
}

BENCHMARK_CAPTURE(bm_compare, mscp, mscp_stream, bench_chunk);
// As the control thread gets them: a receive buffer holds one whole message.
BENCHMARK_CAPTURE(bm_compare, mscp_whole_messages, mscp_stream, mscp_message_size);
BENCHMARK_CAPTURE(bm_compare, running_status, running_status_stream, bench_chunk);
BENCHMARK_CAPTURE(bm_compare, running_status_clocked, clocked_running_status_stream, bench_chunk);

// One MSCP message built and put through both checks, as a send and its
// answer cost the control thread.
void bm_mscp_build_and_check(benchmark::State& state) {
    std::uint8_t payload[mscp_max_payload];
    std::memset(payload, 'D', sizeof payload);
    std::uint8_t msg[mscp_message_size];
    std::uint32_t id = 0;
    for (auto _ : state) {
        int result =
            mscp_build(msg, 0x00, 0x0A, mscp_type_ch, ++id, 0x90000, payload, mscp_max_payload);
        benchmark::DoNotOptimize(msg);
        result |= mscp_check_header(msg, mscp_message_size);
        result |= mscp_check_message(msg, mscp_message_size);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(bm_mscp_build_and_check);

// One hand-out and return, the price every parsed message pays.
void bm_pool_allocate_release(benchmark::State& state) {
    const auto pool = make_midi_msg_pool(64, 256);
    boost::shared_ptr<midi_msg_t> record;
    for (auto _ : state) {
        int result = pool->allocate(record);
        benchmark::DoNotOptimize(result);
        record.reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(bm_pool_allocate_release);

} // namespace

BENCHMARK_MAIN();
