/*
 * Implements the midiIn calls on the shared layer_t state. Each call takes layer.lock, finds the
 * handle and checks it before touching its buffer queue or parser, and layer.fault lets a
 * configured refusal replace success after the other checks pass. Buffers are queued by
 * midiInAddBuffer, filled and returned by the layer's thread while the handle is started, and
 * handed back on the calling thread by midiInStop and midiInReset once no delivery for the handle
 * is under way.
 */
#include "platform/layer/header_calls.h"
#include "platform/layer/layer_state.h"
#include "platform/layer/open_close.h"

#include <mutex>
#include <utility>

namespace mm {
namespace {

using mm_faults::call_t;
using mm_layer_detail::handle_base_t;
using mm_layer_detail::in_events_t;
using mm_layer_detail::in_handle_t;
using mm_layer_detail::layer_t;

// Delivers, on the calling thread, what a stop or a reset handed back.
void deliver(const in_handle_t& handle, const in_events_t& events) {
    // Events delivered here carry a time stamp of 0, unlike those from the layer's thread.
    for (int i = 0; i < events.count; ++i) {
        mm_layer_detail::call_in(handle, events.events[i].notification, events.events[i].param1, 0);
    }
}

} // namespace

MMRESULT midiInOpen(HMIDIIN* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // The system driver is started before open_handle looks the device up in layer.inputs.
    mm_layer_detail::start_system_driver_once();
    layer_t& layer = layer_t::get();
    handle_base_t opened;
    if (const MMRESULT refused =
            mm_layer_detail::open_handle(layer.inputs, layer.in_handles, call_t::in_open, device,
                                         callback, instance, flags, opened)) {
        return refused;
    }
    // The watcher, when the port has one, learns of the open before MIM_OPEN is sent.
    if (mm_driver::port_watcher_t* watcher =
            mm_layer_detail::watcher_of(layer.inputs, opened.port)) {
        watcher->opened(opened.port);
    }
    // As on Windows, the open notification comes before the handle is returned.
    mm_layer_detail::call_in(opened, MIM_OPEN, 0, 0);
    *handle = mm_layer_detail::to_in_handle(opened.serial);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT header_size) {
    return mm_layer_detail::prepare_header(handle, header, header_size, call_t::in_prepare);
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT header_size) {
    return mm_layer_detail::unprepare_header(handle, header, header_size);
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT header_size) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    in_handle_t* in = layer.find(handle);
    if (in == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Order of checks: handle, header flags, buffer, removed port, then the injected fault, so a
    // fault only replaces a call that would succeed.
    if (const MMRESULT bad = mm_layer_detail::check_queueable(header, header_size)) {
        return bad;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    if (in->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::in_add_buffer)) {
        return refused;
    }
    // Recording restarts at 0, which put_sysex_byte relies on to write within lpData.
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    in->buffers.push(header);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN handle) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    in_handle_t* in = layer.find(handle);
    if (in == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (in->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::in_start)) {
        return refused;
    }
    // Starting an already started handle keeps the first start_time, so time stamps do not
    // restart.
    if (!in->started) {
        in->started = true;
        in->start_time = std::chrono::steady_clock::now();
    }
    return MMSYSERR_NOERROR;
}

// Stopping hands back the buffer a SysEx was being written into, with what it
// holds; empty buffers stay queued.
MMRESULT midiInStop(HMIDIIN handle) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    in_handle_t* in = layer.find(handle);
    if (in == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // After this wait the layer's thread is not inside a callback for this handle while its parser
    // and buffers change.
    layer.wait_not_delivering(held, *in);
    in_events_t events;
    in->started = false;
    // In the other stop mode only the parser is reset; a partly filled buffer stays queued with
    // its recorded bytes.
    if (layer.stop == mm_faults::stop_t::returns_partial_buffer) {
        in->stream.stop(in->buffers, events);
    } else {
        in->stream = mm_layer_detail::input_stream_t{};
    }
    // Events are delivered unlocked, so a callback can re-enter the layer, for example to queue
    // the buffer again.
    held.unlock();
    deliver(*in, events);
    return MMSYSERR_NOERROR;
}

// Resetting stops input and hands back every queued buffer, on the calling
// thread: the one being filled with what it holds, the others empty.
MMRESULT midiInReset(HMIDIIN handle) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    in_handle_t* in = layer.find(handle);
    if (in == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    layer.wait_not_delivering(held, *in);
    in->started = false;
    in->stream = mm_layer_detail::input_stream_t{};
    // The handle's queue is emptied under the lock, so buffers the callbacks below add again join
    // a fresh queue and are not returned twice.
    mm_layer_detail::header_queue_t returned = std::exchange(in->buffers, {});
    held.unlock();
    // Each header is unlinked before its callback: the callback may queue it again.
    while (!returned.empty()) {
        MIDIHDR* header = returned.pop_done();
        mm_layer_detail::call_in(*in, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), 0);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    handle_base_t closed;
    // `closed` is a local copy filled by close_handle; the watcher and MIM_CLOSE below use its
    // port, callback and instance.
    if (const MMRESULT refused =
            mm_layer_detail::close_handle(handle, layer_t::get().in_handles, closed)) {
        return refused;
    }
    if (mm_driver::port_watcher_t* watcher =
            mm_layer_detail::watcher_of(layer_t::get().inputs, closed.port)) {
        watcher->closed(closed.port);
    }
    mm_layer_detail::call_in(closed, MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

} // namespace mm
