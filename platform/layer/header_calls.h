#pragma once

#include "platform/layer/layer_state.h"

#include <cstddef>
#include <mutex>

// Preparing and unpreparing headers, and the checks before one is queued:
// the same on the input and the output side.
namespace mm_layer_detail {

// The smallest header size taken: the MIDIHDR of the first Win32, which ended
// before dwOffset. Windows still accepts it, and the layer touches nothing past it.
constexpr mm::UINT oldest_header_size = offsetof(mm::MIDIHDR, dwOffset);

// MMSYSERR_INVALPARAM for no header, or a header size short of the oldest MIDIHDR.
mm::MMRESULT check_header(const mm::MIDIHDR* header, mm::UINT header_size);

// What check_header refuses, then an unprepared header, then one the layer
// still holds.
mm::MMRESULT check_queueable(const mm::MIDIHDR* header, mm::UINT header_size);

template <typename Handle>
mm::MMRESULT prepare_header(Handle handle, mm::MIDIHDR* header, mm::UINT header_size,
                            mm_faults::call_t call) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    if (layer.find(handle) == nullptr) {
        return mm::MMSYSERR_INVALHANDLE;
    }
    if (const mm::MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return mm::MMSYSERR_INVALPARAM;
    }
    if (const mm::MMRESULT refused = layer.fault(call)) {
        return refused;
    }
    // A prepared header may be queued: preparing it again changes nothing.
    if ((header->dwFlags & mm::MHDR_PREPARED) == 0) {
        // Whatever a previous use left in the flags goes.
        header->dwFlags =
            (header->dwFlags & ~(mm::MHDR_DONE | mm::MHDR_INQUEUE)) | mm::MHDR_PREPARED;
    }
    return mm::MMSYSERR_NOERROR;
}

template <typename Handle>
mm::MMRESULT unprepare_header(Handle handle, mm::MIDIHDR* header, mm::UINT header_size) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    if (layer.find(handle) == nullptr) {
        return mm::MMSYSERR_INVALHANDLE;
    }
    if (const mm::MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    // Nothing to undo: its flags stay as they are.
    if ((header->dwFlags & mm::MHDR_PREPARED) == 0) {
        return mm::MMSYSERR_NOERROR;
    }
    if ((header->dwFlags & mm::MHDR_INQUEUE) != 0) {
        return mm::MIDIERR_STILLPLAYING;
    }
    header->dwFlags &= ~mm::MHDR_PREPARED;
    return mm::MMSYSERR_NOERROR;
}

} // namespace mm_layer_detail
