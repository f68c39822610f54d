#pragma once

#include "platform/mm_api.h"

namespace mm_layer_detail {

// Only callbacks by function (or none) are offered; windows, threads and
// events are not.
inline bool supported_open_flags(mm::DWORD flags) {
    const mm::DWORD type = flags & mm::CALLBACK_TYPEMASK;
    const mm::DWORD known = mm::CALLBACK_TYPEMASK | mm::MIDI_IO_STATUS;
    return (flags & ~known) == 0 && (type == mm::CALLBACK_NULL || type == mm::CALLBACK_FUNCTION);
}

} // namespace mm_layer_detail
