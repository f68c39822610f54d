/*
 * Implements the midiOut calls on the shared layer_t state. Short messages are rebuilt from the
 * packed word, with running status kept per handle, and sent through layer.transmit with the lock
 * released. Long messages are transmitted at once, then either reported done immediately or pushed
 * on `pending` with a completion posted to the layer's thread, which pops the oldest pending
 * header per completion. With layer.hold set no completion is posted, and midiOutReset reports the
 * whole pending queue done on the calling thread.
 */
#include "platform/layer/header_calls.h"
#include "platform/layer/layer_state.h"
#include "platform/layer/open_close.h"
#include "platform/status_bytes.h"

#include <mutex>
#include <utility>

namespace mm {
namespace {

using mm_faults::call_t;
using mm_layer_detail::handle_base_t;
using mm_layer_detail::layer_t;
using mm_layer_detail::out_handle_t;

DWORD_PTR header_param(MIDIHDR* header) {
    return reinterpret_cast<DWORD_PTR>(header);
}

// How many bytes a short message with this status byte has; 0 for the SysEx
// bytes, which only travel as long messages. An undefined status goes out as
// the one byte it is.
int short_length(std::uint8_t status) {
    // For example 0x90 has two data bytes, giving 3; a negative count from data_bytes_after means
    // no fixed length.
    const int data = status_bytes::data_bytes_after(status);
    if (data >= 0) {
        return data + 1;
    }
    return status == 0xF0 || status == 0xF7 ? 0 : 1;
}

} // namespace

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    mm_layer_detail::start_system_driver_once();
    layer_t& layer = layer_t::get();
    handle_base_t opened;
    if (const MMRESULT refused =
            mm_layer_detail::open_handle(layer.outputs, layer.out_handles, call_t::out_open, device,
                                         callback, instance, flags, opened)) {
        return refused;
    }
    if (mm_driver::port_watcher_t* watcher =
            mm_layer_detail::watcher_of(layer.outputs, opened.port)) {
        watcher->opened(opened.port);
    }
    // As on Windows, the open notification comes before the handle is returned.
    mm_layer_detail::call_out(opened, MOM_OPEN, 0);
    *handle = mm_layer_detail::to_out_handle(opened.serial);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (out->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::out_short)) {
        return refused;
    }
    // busy() is true while a pending long send has no completion scheduled, as with layer.hold
    // set.
    if (out->busy()) {
        return MIDIERR_NOTREADY; // still sending a long message
    }
    // The low byte is the status: 0x00643C90 gives 0x90, 0x3C, 0x64.
    std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                             static_cast<std::uint8_t>((message >> 8) & 0xFF),
                             static_cast<std::uint8_t>((message >> 16) & 0xFF)};
    std::uint8_t* first = bytes;
    // With running_status 0x90, the word 0x0000403C becomes 0x90, 0x3C, 0x40.
    if (bytes[0] < 0x80) {
        // Running status: the word holds data bytes only.
        if (out->running_status == 0) {
            return MMSYSERR_INVALPARAM;
        }
        bytes[2] = bytes[1];
        bytes[1] = bytes[0];
        bytes[0] = out->running_status;
    }
    const int length = short_length(bytes[0]);
    if (length == 0) {
        return MMSYSERR_INVALPARAM;
    }
    // Channel statuses become running status, system common ones clear it, and real-time bytes
    // from 0xF8 up leave it unchanged.
    if (bytes[0] < 0xF0) {
        out->running_status = bytes[0];
    } else if (bytes[0] < 0xF8) {
        out->running_status = 0;
    }
    // Only the first `length` bytes go out, so unused high bytes of the word are ignored.
    if (!layer.transmit(held, out->port, first, static_cast<std::size_t>(length))) {
        return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    return mm_layer_detail::prepare_header(handle, header, header_size, call_t::out_prepare);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    return mm_layer_detail::unprepare_header(handle, header, header_size);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = mm_layer_detail::check_queueable(header, header_size)) {
        return bad;
    }
    if (out->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::out_long)) {
        return refused;
    }
    // MHDR_INQUEUE is set before transmit drops the lock, so an unprepare or second send meanwhile
    // gets MIDIERR_STILLPLAYING.
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
    if (!layer.transmit(held, out->port, data, header->dwBufferLength)) {
        // The port went away during the send: the header comes back unqueued but still prepared.
        header->dwFlags &= ~MHDR_INQUEUE;
        return MMSYSERR_NODRIVER;
    }
    // Completions keep the order of the sends.
    if (layer.completion == mm_faults::completion_t::at_once && !layer.hold &&
        out->pending.empty()) {
        // Immediate completion is taken only with nothing pending, so it cannot overtake an
        // earlier send still waiting.
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        held.unlock();
        mm_layer_detail::call_out(*out, MOM_DONE, header_param(header));
        return MMSYSERR_NOERROR;
    }
    // With hold set the header stays pending without a completion, which makes busy() true and
    // refuses short messages.
    out->pending.push(header);
    if (!layer.hold) {
        ++out->scheduled;
        layer.post_completion(out->serial);
    }
    return MMSYSERR_NOERROR;
}

// Resetting reports every pending long send done, on the calling thread.
MMRESULT midiOutReset(HMIDIOUT handle) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    layer.wait_not_delivering(held, *out);
    // scheduled drops to 0 with the queue, so completions still queued for the layer's thread find
    // nothing and return.
    mm_layer_detail::header_queue_t finished = std::exchange(out->pending, {});
    out->scheduled = 0;
    // Running status is cleared, so the next short message must carry its own status byte.
    out->running_status = 0;
    held.unlock();
    while (!finished.empty()) {
        MIDIHDR* header = finished.pop_done();
        mm_layer_detail::call_out(*out, MOM_DONE, header_param(header));
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    handle_base_t closed;
    // `closed` is a local copy filled by close_handle; the watcher and MOM_CLOSE below use its
    // port, callback and instance.
    if (const MMRESULT refused =
            mm_layer_detail::close_handle(handle, layer_t::get().out_handles, closed)) {
        return refused;
    }
    if (mm_driver::port_watcher_t* watcher =
            mm_layer_detail::watcher_of(layer_t::get().outputs, closed.port)) {
        watcher->closed(closed.port);
    }
    mm_layer_detail::call_out(closed, MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

} // namespace mm
