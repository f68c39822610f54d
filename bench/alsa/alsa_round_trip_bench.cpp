// A 108-byte SysEx request and its 108-byte answer through the kernel
// sequencer, round trip: through our MIDI devices, platform layer and ALSA
// driver, beside the same exchange written directly on alsa-lib, in turns in
// the same run against the same answering client. Needs a machine with the
// sequencer. Afterwards it prints the median round trip of each and their
// ratio.
#include "midi/midi_msg_pool.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "platform/alsa/event_bytes.h"
#include "platform/alsa/event_encoder.h"
#include "platform/alsa/seq_output.h"
#include "platform/mm_api.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// The answerer's client and port both carry this name, and port_number finds its devices by it.
constexpr char answerer_port_name[] = "Round Trip Answerer";

// Example: fill 0x41 gives F0, 106 bytes of 0x41, then F7, a whole SysEx of 108 bytes.
std::vector<std::uint8_t> sysex_108(std::uint8_t fill) {
    std::vector<std::uint8_t> message(108, fill);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

// A client of its own that answers every whole SysEx it gets with a 108-byte
// SysEx to the port it came from, as the box answers a request.
class answerer_t {
public:
    // The port is readable, writable and subscribable both ways, so the platform layer can list
    // and connect it as input and output. port is set before the worker starts reading it.
    answerer_t() {
        snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        snd_seq_set_client_name(seq, answerer_port_name);
        port = snd_seq_create_simple_port(
            seq, answerer_port_name,
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        worker = std::thread([this] { run(); });
    }
    // The worker's poll waits at most 50 ms, so it sees stopping soon after it is set. The client
    // is closed only after the join, since the worker still uses it until then.
    ~answerer_t() {
        stopping = true;
        worker.join();
        snd_seq_close(seq);
    }
    int client() const { return snd_seq_client_id(seq); }
    int port_number() const { return port; }

private:
    void run() {
        const std::vector<std::uint8_t> answer = sysex_108(0x41);
        alsa_seq::event_encoder_t encoder;
        pollfd fds[4];
        // The descriptors are taken once, at most four, and reused for every wait.
        const int count = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
        while (!stopping) {
            snd_seq_event_t* event = nullptr;
            // The client is nonblocking, so an empty input returns at once. The poll then waits up
            // to 50 ms, which bounds how long stopping goes unseen.
            if (snd_seq_event_input(seq, &event) < 0 || event == nullptr) {
                poll(fds, static_cast<nfds_t>(count), 50);
                continue;
            }
            alsa_seq::short_bytes_t scratch;
            const alsa_seq::bytes_view_t bytes = alsa_seq::event_bytes(*event, scratch);
            // Only an event whose last byte is F7 ends a SysEx. Earlier pieces of a request split
            // over several events are skipped, so each request gets one answer.
            if (bytes.size == 0 || bytes.data[bytes.size - 1] != 0xF7) {
                continue;
            }
            const snd_seq_addr_t sender = event->source;
            // The answer may go out as several events. Each is sent straight back to the request's
            // sender, with this client's port as its source.
            encoder.encode(answer.data(), answer.size(),
                           [this, &sender](const snd_seq_event_t& made) {
                               snd_seq_event_t out = made;
                               out.source.port = static_cast<unsigned char>(port);
                               out.dest = sender;
                               return alsa_seq::write_direct(seq, out) == 0;
                           });
        }
    }

    snd_seq_t* seq = nullptr;
    int port = -1;
    // Set by the main thread and read by the worker, so it is atomic.
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// Lets direct_t address the answerer. main sets it before any benchmark runs.
answerer_t* answerer = nullptr;
// One sample per iteration in microseconds. They are read after the benchmarks end, to print the
// medians.
std::vector<double> ours_us;
std::vector<double> direct_us;

double elapsed_us(clock_type::time_point since) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - since).count();
}

// Walks the input or output device list and narrows each wide name by keeping each character's low
// byte. It returns the index whose name equals the answerer's, or -1. A failed caps call leaves
// the name empty, so that device never matches.
int port_number(bool input) {
    const mm::UINT count = input ? mm::midiInGetNumDevs() : mm::midiOutGetNumDevs();
    for (mm::UINT i = 0; i < count; ++i) {
        mm::MIDIOUTCAPSW out_caps{};
        mm::MIDIINCAPSW in_caps{};
        const mm::WCHAR* name = input ? in_caps.szPname : out_caps.szPname;
        const mm::MMRESULT result = input ? mm::midiInGetDevCapsW(i, &in_caps, sizeof in_caps)
                                          : mm::midiOutGetDevCapsW(i, &out_caps, sizeof out_caps);
        std::string narrow;
        for (; result == mm::MMSYSERR_NOERROR && *name != 0; ++name) {
            narrow.push_back(static_cast<char>(*name));
        }
        if (narrow == answerer_port_name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The program's way: a pooled record out through the output device, the
// answer read from the input device's queue, as the control thread reads it:
// by looking again shortly, since the devices only queue what arrives.
class ours_t {
public:
    bool open() {
        int in_number = -1;
        int out_number = -1;
        // The answerer's ports may show up in the device lists only after a delay, so up to 500
        // tries, 2 ms apart, give it about a second.
        for (int tries = 0; tries < 500 && (in_number < 0 || out_number < 0); ++tries) {
            in_number = port_number(true);
            out_number = port_number(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        read.reserve(64);
        // The && chain stops at the first failure, so a device is opened and started only if every
        // earlier step succeeded.
        return in_number >= 0 && out_number >= 0 &&
               make_win32_midi_input_dev(static_cast<std::uint32_t>(in_number), in) == 0 &&
               make_win32_midi_output_dev(static_cast<std::uint32_t>(out_number), out) == 0 &&
               in->open(pool) == 0 && in->start() == 0 && out->open() == 0 && out->start() == 0;
    }
    // Only devices that were actually made are closed.
    ~ours_t() {
        if (in) {
            in->close();
        }
        if (out) {
            out->close();
        }
    }

    bool round_trip() {
        boost::shared_ptr<midi_msg_t> msg;
        if (pool->allocate(msg) != 0 || msg->set_sysex(request.data(), 108, 0, 0) != 0 ||
            out->write(msg) != 0) {
            return false;
        }
        // Dropping this reference lets the record return to the pool once the output device is
        // done with it.
        msg.reset();
        // The input queue is checked every 20 µs until any record ends in F7. There is no timeout,
        // so a missing answer makes this wait forever.
        for (bool answered = false; !answered;) {
            in->read(read);
            for (const auto& record : read) {
                answered = answered || record->data()[record->length() - 1] == 0xF7;
            }
            read.clear();
            if (!answered) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        return true;
    }

private:
    boost::shared_ptr<midi_input_dev_t> in;
    boost::shared_ptr<midi_output_dev_t> out;
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(64, 256);
    std::vector<boost::shared_ptr<midi_msg_t>> read;
    const std::vector<std::uint8_t> request = sysex_108(0x52);
};

// The same exchange on alsa-lib alone: a client of its own, one event out
// directly, the answer taken from its input once the client's descriptors
// wake it.
class direct_t {
public:
    bool open() {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq = nullptr;
            return false;
        }
        // There are no subscription flags here, since the requests name the answerer directly and
        // the answers name this port.
        port = snd_seq_create_simple_port(
            seq, "direct", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        return port >= 0;
    }
    ~direct_t() {
        if (seq != nullptr) {
            snd_seq_close(seq);
        }
    }

    bool round_trip() {
        snd_seq_event_t event;
        // The event is cleared and then filled as a variable-length SysEx that points at request.
        // The direct queue delivers it at once instead of scheduling it.
        snd_seq_ev_clear(&event);
        event.type = SND_SEQ_EVENT_SYSEX;
        event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        event.data.ext.len = static_cast<unsigned>(request.size());
        // ext.ptr takes a non-const pointer, which is why request is not const in this class.
        event.data.ext.ptr = request.data();
        event.source.port = static_cast<unsigned char>(port);
        event.dest.client = static_cast<unsigned char>(answerer->client());
        event.dest.port = static_cast<unsigned char>(answerer->port_number());
        event.queue = SND_SEQ_QUEUE_DIRECT;
        if (snd_seq_event_output_direct(seq, &event) < 0) {
            return false;
        }
        for (bool answered = false; !answered;) {
            snd_seq_event_t* in = nullptr;
            // When the input is empty, the poll sleeps until the descriptors wake it, for at most
            // one second per try.
            if (snd_seq_event_input(seq, &in) < 0 || in == nullptr) {
                pollfd fds[4];
                const int count = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
                poll(fds, static_cast<nfds_t>(count), 1000);
                continue;
            }
            alsa_seq::short_bytes_t scratch;
            const alsa_seq::bytes_view_t bytes = alsa_seq::event_bytes(*in, scratch);
            // Any event ending in F7 counts as the answer. Earlier pieces of a split answer are
            // read and dropped.
            answered = bytes.size > 0 && bytes.data[bytes.size - 1] == 0xF7;
        }
        return true;
    }

private:
    snd_seq_t* seq = nullptr;
    int port = -1;
    std::vector<std::uint8_t> request = sysex_108(0x52);
};

// One round trip each way in turn, so that both meet the same conditions of
// the machine (an emulated one varies a lot from second to second).
void round_trips(benchmark::State& state) {
    // Both sides are opened before the timed loop, so setup and port lookup count toward neither
    // median.
    ours_t ours;
    direct_t direct;
    if (!ours.open() || !direct.open()) {
        state.SkipWithError("the answerer cannot be reached");
        return;
    }
    // Each iteration times ours first and then direct, with their own clock. The framework's
    // figure covers both together.
    for (auto _ : state) {
        auto start = clock_type::now();
        if (!ours.round_trip()) {
            state.SkipWithError("our send failed");
            break;
        }
        ours_us.push_back(elapsed_us(start));
        start = clock_type::now();
        if (!direct.round_trip()) {
            state.SkipWithError("the direct send failed");
            break;
        }
        direct_us.push_back(elapsed_us(start));
    }
}

// A fixed 2000 iterations, in real time, since most of each trip is spent sleeping or polling
// rather than on the CPU.
BENCHMARK(round_trips)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Takes its own copy, so the samples keep their order. For an even count it returns the upper
// middle: with 4 values, the one at index 2. An empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Built before the benchmarks, so its ports exist when ours_t looks for them. It lives until
    // main returns.
    answerer_t running;
    answerer = &running;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours_median = median(ours_us);
    const double direct_median = median(direct_us);
    // The ratio is ours over direct, and 0 when the direct median is 0.
    std::printf("round trip medians: ours %.1f us over %zu, alsa-lib directly %.1f us over %zu, "
                "ratio %.2f\n",
                ours_median, ours_us.size(), direct_median, direct_us.size(),
                direct_median > 0 ? ours_median / direct_median : 0.0);
    // Returns 1 when either side has no sample, as after a skipped run.
    return ours_us.empty() || direct_us.empty() ? 1 : 0;
}
