/*
 * Validates the MIDIHDR arguments of the prepare, unprepare, add-buffer and long-send calls,
 * returning the first failure found.
 */
#include "platform/layer/header_calls.h"

namespace mm_layer_detail {

mm::MMRESULT check_header(const mm::MIDIHDR* header, mm::UINT header_size) {
    if (header == nullptr || header_size < oldest_header_size) {
        return mm::MMSYSERR_INVALPARAM;
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT check_queueable(const mm::MIDIHDR* header, mm::UINT header_size) {
    // A nonzero MMRESULT is an error, so the pointer and size are checked before dwFlags is read.
    if (const mm::MMRESULT bad = check_header(header, header_size)) {
        return bad;
    }
    if ((header->dwFlags & mm::MHDR_PREPARED) == 0) {
        return mm::MIDIERR_UNPREPARED;
    }
    if ((header->dwFlags & mm::MHDR_INQUEUE) != 0) {
        return mm::MIDIERR_STILLPLAYING;
    }
    return mm::MMSYSERR_NOERROR;
}

} // namespace mm_layer_detail
