#pragma once

#include "platform/layer/layer_state.h"
#include "platform/layer/open_flags.h"

#include <memory>
#include <mutex>
#include <vector>

// Opening and closing handles: the same on the input and the output side but
// for the port list, the handle table and the notifications, which the
// callers send with no lock held.
namespace mm_layer_detail {

// Files a new handle on port number `device` of `ports`. `opened`: a copy of
// it, for the open notification.
template <typename Handle>
mm::MMRESULT open_handle(const std::vector<port_t>& ports, handle_table_t<Handle>& handles,
                         mm_faults::call_t call, mm::UINT device, mm::DWORD_PTR callback,
                         mm::DWORD_PTR instance, mm::DWORD flags, handle_base_t& opened) {
    if (!supported_open_flags(flags)) {
        return mm::MMSYSERR_INVALFLAG;
    }
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    if (device >= ports.size()) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    const mm_driver::port_id_t port = ports[device].id;
    for (const auto& entry : handles) {
        if (entry.second->port == port) {
            return mm::MMSYSERR_ALLOCATED; // a port has one owner at a time
        }
    }
    if (const mm::MMRESULT refused = layer.fault(call)) {
        return refused;
    }
    auto added = std::make_unique<Handle>();
    added->serial = layer.next_serial++;
    added->port = port;
    added->callback = (flags & mm::CALLBACK_TYPEMASK) == mm::CALLBACK_FUNCTION ? callback : 0;
    added->instance = instance;
    opened = *added;
    handles.emplace(added->serial, std::move(added));
    return mm::MMSYSERR_NOERROR;
}

// Takes a handle out of `handles` once the layer's thread no longer calls
// back for it, unless it still holds headers. `closed`: a copy of it, for the
// close notification.
template <typename Handle, typename Entry>
mm::MMRESULT close_handle(Handle handle, handle_table_t<Entry>& handles, handle_base_t& closed) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    Entry* found = layer.find(handle);
    if (found == nullptr) {
        return mm::MMSYSERR_INVALHANDLE;
    }
    layer.wait_not_delivering(held, *found);
    if (found->holds_headers()) {
        return mm::MIDIERR_STILLPLAYING;
    }
    closed = *found;
    handles.erase(closed.serial);
    return mm::MMSYSERR_NOERROR;
}

// The driver's watcher of a port still listed in `ports`, if it has one.
inline mm_driver::port_watcher_t* watcher_of(std::vector<port_t>& ports,
                                             mm_driver::port_id_t port) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    const port_t* found = layer.find_port(ports, port);
    return found == nullptr ? nullptr : found->watcher;
}

} // namespace mm_layer_detail
