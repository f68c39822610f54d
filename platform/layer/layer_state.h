#pragma once

#include "platform/layer/header_queue.h"
#include "platform/layer/input_stream.h"
#include "platform/layer/task_queue.h"
#include "platform/mm_api.h"
#include "platform/mm_driver.h"
#include "platform/mm_faults.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mm_layer_detail {

struct port_t {
    mm_driver::port_id_t id;
    std::u16string name;
    mm_driver::transmitter_t* transmitter; // output ports only
    int transmitting;                      // transmissions now outside the lock
    mm_driver::port_watcher_t* watcher;    // may be null
};

// What both kinds of handle share.
struct handle_base_t {
    std::uint64_t serial = 0;
    mm_driver::port_id_t port = 0;
    mm::DWORD_PTR callback = 0;
    mm::DWORD_PTR instance = 0;
    bool port_removed = false;
    // The layer's thread is calling back for this handle right now.
    bool delivering = false;
};

struct in_handle_t : handle_base_t {
    bool started = false;
    header_queue_t buffers;
    input_stream_t stream;
    std::chrono::steady_clock::time_point start_time;
    bool holds_headers() const { return !buffers.empty(); }
};

struct out_handle_t : handle_base_t {
    header_queue_t pending;    // long sends not reported done yet, oldest first
    std::size_t scheduled = 0; // of those, completions queued for the layer's thread
    std::uint8_t running_status = 0;
    bool busy() const { return pending.size() > scheduled; }
    bool holds_headers() const { return !pending.empty(); }
};

// Open handles by serial.
template <typename Handle>
using handle_table_t = std::map<std::uint64_t, std::unique_ptr<Handle>>;

struct fault_t {
    mm::MMRESULT result = mm::MMSYSERR_NOERROR;
    int skip = 0;
    int times = 0; // negative: every call
};

// Beyond this many bytes waiting for the layer's thread, received bytes are
// lost, as when a port's own buffer overflows: a flooding peer cannot make the
// layer grow without bound.
constexpr std::size_t input_backlog_limit = std::size_t{1} << 20;

constexpr std::size_t fault_count = static_cast<std::size_t>(mm_faults::call_t::out_long) + 1;

// The layer's whole state, behind one lock. The lock is never held while a
// callback or a transmitter runs: callbacks re-enter the layer to hand
// buffers back, transmitters to answer.
class layer_t {
public:
    static layer_t& get();

    std::mutex lock;
    // Signalled whenever a delivery ends, a transmission ends or the task
    // queue runs empty.
    std::condition_variable changed;

    std::vector<port_t> inputs; // device number = index
    std::vector<port_t> outputs;
    mm_driver::port_id_t next_port_id = 1;

    handle_table_t<in_handle_t> in_handles;
    handle_table_t<out_handle_t> out_handles;
    // Handles start far above any device number, so that the caps calls can
    // take either, as on Windows.
    std::uint64_t next_serial = 0x10000;

    fault_t faults[fault_count];
    mm_faults::completion_t completion = mm_faults::completion_t::later;
    bool hold = false;
    mm_faults::stop_t stop = mm_faults::stop_t::returns_partial_buffer;

    // Caller holds `lock`. MMSYSERR_NOERROR or the refusal asked for.
    mm::MMRESULT fault(mm_faults::call_t call);

    // Caller holds `lock`. Bytes for an input port: what does not fit beside
    // those already waiting is lost, as when a port's own buffer overflows.
    void post_input(mm_driver::port_id_t port, const std::uint8_t* data, std::size_t size);
    void post_completion(std::uint64_t serial);
    // Caller holds `lock` (through `held`).
    void wait_until_idle(std::unique_lock<std::mutex>& held);
    // Waits until the layer's thread is not calling back for `handle`,
    // unless this is that thread.
    void wait_not_delivering(std::unique_lock<std::mutex>& held, const handle_base_t& handle);

    std::thread::id thread_id() const { return worker.get_id(); }

    // Null for a handle that is not open.
    in_handle_t* find(mm::HMIDIIN handle);
    out_handle_t* find(mm::HMIDIOUT handle);
    port_t* find_port(std::vector<port_t>& ports, mm_driver::port_id_t id);

    // Sends bytes to an output port's transmitter with the lock released.
    // false: the port is gone.
    bool transmit(std::unique_lock<std::mutex>& held, mm_driver::port_id_t port,
                  const std::uint8_t* data, std::size_t size);

private:
    layer_t();
    void run();
    void deliver_input(std::unique_lock<std::mutex>& held, mm_driver::port_id_t port);
    void deliver_completion(std::unique_lock<std::mutex>& held, std::uint64_t serial);
    // After each callback: lets threads in wait_not_delivering() go first.
    void give_way(std::unique_lock<std::mutex>& held);

    task_queue_t tasks{input_backlog_limit};
    bool working = false;
    // Threads in wait_not_delivering(). The mutex is not fair: without giving
    // way, a flood of input would keep a stop or close waiting for ever.
    int waiting_callers = 0;
    std::thread worker;
};

inline mm::HMIDIIN to_in_handle(std::uint64_t serial) {
    return reinterpret_cast<mm::HMIDIIN>(static_cast<std::uintptr_t>(serial));
}
inline mm::HMIDIOUT to_out_handle(std::uint64_t serial) {
    return reinterpret_cast<mm::HMIDIOUT>(static_cast<std::uintptr_t>(serial));
}

// Call the handle's callback, if it has one; the caller holds no lock.
void call_in(const handle_base_t& handle, mm::UINT notification, mm::DWORD_PTR param1,
             mm::DWORD_PTR param2);
void call_out(const handle_base_t& handle, mm::UINT notification, mm::DWORD_PTR param1);

// Starts the driver of the platform's own MIDI system, once, before the
// program first counts, names or opens ports. The caller holds no lock.
void start_system_driver_once();

} // namespace mm_layer_detail
