// Parser throughput beside its ceiling (memcpy) and its peer (libasound's
// MIDI event encoder) on the same streams, plus the MSCP codec and the pool.
#include "bench_streams.h"
#include "control/mscp.h"
#include "midi/midi_msg_pool.h"
#include "parse_runners.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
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

void set_counts(benchmark::State& state, std::size_t bytes, std::size_t messages) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages));
}

void bm_ours(benchmark::State& state, bench_stream_t (*make)()) {
    const bench_stream_t stream = make();
    our_parser_runner runner;
    std::size_t messages = 0;
    for (auto _ : state) {
        messages = runner.pass(stream.bytes, bench_chunk);
        benchmark::DoNotOptimize(messages);
    }
    set_counts(state, stream.bytes.size(), messages);
}

void bm_alsa(benchmark::State& state, bench_stream_t (*make)()) {
    const bench_stream_t stream = make();
    alsa_encoder_runner runner;
    if (!runner.ready()) {
        state.SkipWithError("snd_midi_event_new failed");
        return;
    }
    std::size_t messages = 0;
    for (auto _ : state) {
        messages = runner.pass(stream.bytes, bench_chunk);
        benchmark::DoNotOptimize(messages);
    }
    set_counts(state, stream.bytes.size(), messages);
}

void bm_memcpy(benchmark::State& state, bench_stream_t (*make)()) {
    const bench_stream_t stream = make();
    std::vector<std::uint8_t> copy(stream.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.bytes.data(), stream.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Messages as our parser counts them, so that messages/s compare.
    our_parser_runner counter;
    set_counts(state, stream.bytes.size(), counter.pass(stream.bytes, bench_chunk));
}

BENCHMARK_CAPTURE(bm_ours, mscp, mscp_stream);
BENCHMARK_CAPTURE(bm_alsa, mscp, mscp_stream);
BENCHMARK_CAPTURE(bm_memcpy, mscp, mscp_stream);
BENCHMARK_CAPTURE(bm_ours, running_status, running_status_stream);
BENCHMARK_CAPTURE(bm_alsa, running_status, running_status_stream);
BENCHMARK_CAPTURE(bm_memcpy, running_status, running_status_stream);
BENCHMARK_CAPTURE(bm_ours, running_status_clocked, clocked_running_status_stream);
BENCHMARK_CAPTURE(bm_alsa, running_status_clocked, clocked_running_status_stream);
BENCHMARK_CAPTURE(bm_memcpy, running_status_clocked, clocked_running_status_stream);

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
