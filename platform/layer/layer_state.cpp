#include "platform/layer/layer_state.h"

#include "platform/mm_layer.h"

namespace mm_layer_detail {

// Never destroyed: ports, devices and their pools may be let go of in any
// order at process end, and the layer must outlive all of them. Its thread
// waits idle until the process ends.
layer_t& layer_t::get() {
    static layer_t* const layer = new layer_t;
    return *layer;
}

layer_t::layer_t() : worker([this] { run(); }) {}

mm::MMRESULT layer_t::fault(mm_faults::call_t call) {
    fault_t& f = faults[static_cast<std::size_t>(call)];
    if (f.times == 0) {
        return mm::MMSYSERR_NOERROR;
    }
    if (f.skip > 0) {
        --f.skip;
        return mm::MMSYSERR_NOERROR;
    }
    if (f.times > 0) {
        --f.times;
    }
    return f.result;
}

void layer_t::post_input(mm_driver::port_id_t port, const std::uint8_t* data, std::size_t size) {
    if (tasks.push_input(port, data, size) > 0) {
        changed.notify_all();
    }
}

void layer_t::post_completion(std::uint64_t serial) {
    tasks.push_completion(serial);
    changed.notify_all();
}

void layer_t::wait_until_idle(std::unique_lock<std::mutex>& held) {
    if (std::this_thread::get_id() == worker.get_id()) {
        return;
    }
    changed.wait(held, [this] { return tasks.empty() && !working; });
}

void layer_t::wait_not_delivering(std::unique_lock<std::mutex>& held, const handle_base_t& handle) {
    if (std::this_thread::get_id() == worker.get_id()) {
        return;
    }
    ++waiting_callers;
    changed.wait(held, [&handle] { return !handle.delivering; });
    --waiting_callers;
    // The layer's thread may be giving way; it goes on once the caller unlocks.
    changed.notify_all();
}

void layer_t::give_way(std::unique_lock<std::mutex>& held) {
    changed.wait(held, [this] { return waiting_callers == 0; });
}

in_handle_t* layer_t::find(mm::HMIDIIN handle) {
    const auto found = in_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == in_handles.end() ? nullptr : found->second.get();
}

out_handle_t* layer_t::find(mm::HMIDIOUT handle) {
    const auto found = out_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == out_handles.end() ? nullptr : found->second.get();
}

port_t* layer_t::find_port(std::vector<port_t>& ports, mm_driver::port_id_t id) {
    for (port_t& port : ports) {
        if (port.id == id) {
            return &port;
        }
    }
    return nullptr;
}

bool layer_t::transmit(std::unique_lock<std::mutex>& held, mm_driver::port_id_t id,
                       const std::uint8_t* data, std::size_t size) {
    port_t* port = find_port(outputs, id);
    if (port == nullptr) {
        return false;
    }
    mm_driver::transmitter_t* transmitter = port->transmitter;
    ++port->transmitting;
    held.unlock();
    transmitter->transmit(data, size);
    held.lock();
    // remove_port waits for `transmitting` to drop to 0, so the port is still here.
    if (port_t* still = find_port(outputs, id)) {
        --still->transmitting;
    }
    changed.notify_all();
    return true;
}

void layer_t::run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        changed.wait(held, [this] { return !tasks.empty(); });
        working = true;
        const task_queue_t::task_t task = tasks.front();
        if (task.kind == task_queue_t::kind_t::input_bytes) {
            deliver_input(held, task.target);
        } else {
            tasks.pop_front();
            deliver_completion(held, task.target);
        }
        working = false;
        if (tasks.empty()) {
            changed.notify_all();
        }
    }
}

// The run stays at the front of the queue until its last byte is taken;
// bytes for the same port that arrive meanwhile join it.
void layer_t::deliver_input(std::unique_lock<std::mutex>& held, mm_driver::port_id_t port) {
    while (tasks.front().bytes > 0) {
        const std::uint8_t byte = tasks.take_byte();
        // Looked up again for every byte: a callback may have closed the port.
        in_handle_t* handle = nullptr;
        for (auto& entry : in_handles) {
            if (entry.second->port == port && !entry.second->port_removed) {
                handle = entry.second.get();
            }
        }
        if (handle == nullptr || !handle->started) {
            continue; // nobody is listening: the byte is lost
        }
        in_events_t events;
        handle->stream.feed(byte, handle->buffers, events);
        if (events.count == 0) {
            continue;
        }
        const auto elapsed = std::chrono::steady_clock::now() - handle->start_time;
        const auto stamp = static_cast<mm::DWORD_PTR>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        handle->delivering = true;
        held.unlock();
        for (int i = 0; i < events.count; ++i) {
            call_in(*handle, events.events[i].notification, events.events[i].param1, stamp);
        }
        held.lock();
        // Closing waits while `delivering` is set, so the handle is still here.
        handle->delivering = false;
        changed.notify_all();
        give_way(held);
    }
    tasks.pop_front();
}

void layer_t::deliver_completion(std::unique_lock<std::mutex>& held, std::uint64_t serial) {
    out_handle_t* handle = find(to_out_handle(serial));
    if (handle == nullptr || handle->scheduled == 0 || handle->pending.empty()) {
        return; // finished meanwhile by a reset
    }
    --handle->scheduled;
    mm::MIDIHDR* header = handle->pending.pop_done();
    handle->delivering = true;
    held.unlock();
    call_out(*handle, mm::MOM_DONE, reinterpret_cast<mm::DWORD_PTR>(header));
    held.lock();
    handle->delivering = false;
    changed.notify_all();
    give_way(held);
}

void call_in(const handle_base_t& handle, mm::UINT notification, mm::DWORD_PTR param1,
             mm::DWORD_PTR param2) {
    if (handle.callback != 0) {
        reinterpret_cast<mm::MIDIINPROC>(handle.callback)(to_in_handle(handle.serial), notification,
                                                          handle.instance, param1, param2);
    }
}

void call_out(const handle_base_t& handle, mm::UINT notification, mm::DWORD_PTR param1) {
    if (handle.callback != 0) {
        reinterpret_cast<mm::MIDIOUTPROC>(handle.callback)(
            to_out_handle(handle.serial), notification, handle.instance, param1, 0);
    }
}

void start_system_driver_once() {
    static std::once_flag started;
    std::call_once(started, [] { mm_driver::start_system_driver(); });
}

} // namespace mm_layer_detail

namespace mm_layer {

void drain() {
    auto& layer = mm_layer_detail::layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    layer.wait_until_idle(held);
}

std::thread::id delivery_thread_id() {
    return mm_layer_detail::layer_t::get().thread_id();
}

} // namespace mm_layer
