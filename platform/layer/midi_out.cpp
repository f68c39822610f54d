#include "platform/layer/layer_state.h"
#include "platform/layer/open_flags.h"

#include <memory>

namespace mm {
namespace {

using mm_faults::call_t;
using mm_layer_detail::layer_t;
using mm_layer_detail::out_handle_t;

DWORD_PTR header_param(MIDIHDR* header) {
    return reinterpret_cast<DWORD_PTR>(header);
}

MMRESULT check_header(const MIDIHDR* header, UINT header_size) {
    if (header == nullptr || header_size < sizeof(MIDIHDR)) {
        return MMSYSERR_INVALPARAM;
    }
    return MMSYSERR_NOERROR;
}

// How many bytes a short message with this status byte has; 0 for the SysEx
// bytes, which only travel as long messages.
int short_length(std::uint8_t status) {
    if (status < 0xF0) {
        const int high = status & 0xF0;
        return high == 0xC0 || high == 0xD0 ? 2 : 3;
    }
    switch (status) {
    case 0xF0:
    case 0xF7:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

} // namespace

MMRESULT midiOutOpen(HMIDIOUT* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (!mm_layer_detail::supported_open_flags(flags)) {
        return MMSYSERR_INVALFLAG;
    }
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    if (device >= layer.outputs.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    const mm_driver::port_id_t port = layer.outputs[device].id;
    for (const auto& entry : layer.out_handles) {
        if (entry.second->port == port) {
            return MMSYSERR_ALLOCATED; // a port has one owner at a time
        }
    }
    if (const MMRESULT refused = layer.fault(call_t::out_open)) {
        return refused;
    }
    auto opened = std::make_unique<out_handle_t>();
    opened->serial = layer.next_serial++;
    opened->port = port;
    opened->callback = (flags & CALLBACK_TYPEMASK) == CALLBACK_FUNCTION ? callback : 0;
    opened->instance = instance;
    const mm_layer_detail::handle_base_t target = *opened;
    layer.out_handles.emplace(opened->serial, std::move(opened));
    held.unlock();
    // As on Windows, the open notification comes before the handle is returned.
    mm_layer_detail::call_out(target, MOM_OPEN, 0);
    *handle = mm_layer_detail::to_out_handle(target.serial);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find_out(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (out->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::out_short)) {
        return refused;
    }
    if (out->busy()) {
        return MIDIERR_NOTREADY; // still sending a long message
    }
    std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                             static_cast<std::uint8_t>((message >> 8) & 0xFF),
                             static_cast<std::uint8_t>((message >> 16) & 0xFF)};
    std::uint8_t* first = bytes;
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
    if (bytes[0] < 0xF0) {
        out->running_status = bytes[0];
    } else if (bytes[0] < 0xF8) {
        out->running_status = 0;
    }
    if (!layer.transmit(held, out->port, first, static_cast<std::size_t>(length))) {
        return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    if (layer.find_out(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    if (const MMRESULT refused = layer.fault(call_t::out_prepare)) {
        return refused;
    }
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    if (layer.find_out(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    if ((header->dwFlags & MHDR_INQUEUE) != 0) {
        return MIDIERR_STILLPLAYING;
    }
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT header_size) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find_out(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (const MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    if ((header->dwFlags & MHDR_PREPARED) == 0) {
        return MIDIERR_UNPREPARED;
    }
    if ((header->dwFlags & MHDR_INQUEUE) != 0) {
        return MIDIERR_STILLPLAYING;
    }
    if (out->port_removed) {
        return MMSYSERR_NODRIVER;
    }
    if (const MMRESULT refused = layer.fault(call_t::out_long)) {
        return refused;
    }
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
    if (!layer.transmit(held, out->port, data, header->dwBufferLength)) {
        header->dwFlags &= ~MHDR_INQUEUE;
        return MMSYSERR_NODRIVER;
    }
    // Completions keep the order of the sends.
    if (layer.completion == mm_faults::completion_t::at_once && !layer.hold &&
        out->pending.empty()) {
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        held.unlock();
        mm_layer_detail::call_out(*out, MOM_DONE, header_param(header));
        return MMSYSERR_NOERROR;
    }
    out->pending.push(header);
    if (!layer.hold) {
        ++out->scheduled;
        layer.post(
            mm_layer_detail::task_t{mm_layer_detail::task_t::kind_t::completion, out->serial, {}});
    }
    return MMSYSERR_NOERROR;
}

// Resetting reports every pending long send done, on the calling thread.
MMRESULT midiOutReset(HMIDIOUT handle) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find_out(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    layer.wait_not_delivering(held, *out);
    mm_layer_detail::header_queue_t finished = out->pending;
    out->pending = mm_layer_detail::header_queue_t{};
    out->scheduled = 0;
    out->running_status = 0;
    held.unlock();
    while (!finished.empty()) {
        MIDIHDR* header = finished.pop_done();
        mm_layer_detail::call_out(*out, MOM_DONE, header_param(header));
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    out_handle_t* out = layer.find_out(handle);
    if (out == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    layer.wait_not_delivering(held, *out);
    if (!out->pending.empty()) {
        return MIDIERR_STILLPLAYING;
    }
    const mm_layer_detail::handle_base_t target = *out;
    layer.out_handles.erase(target.serial);
    held.unlock();
    mm_layer_detail::call_out(target, MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

} // namespace mm
