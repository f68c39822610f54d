/*
 * Keeps the layer's input and output port lists under layer.lock: drivers append ports with fresh
 * ids, remove them and pass on arriving bytes, while the mm functions count ports and fill
 * capability structures from them. A port's device number is its index in its list, so removing a
 * port moves later ones down. Open handles keep the port's id instead and are only flagged as
 * removed. Callers that may find no ports yet first start the system driver.
 */
#include "platform/layer/layer_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

// The port lists: the driver side that fills them and the enumeration calls
// that read them.
namespace mm_layer_detail {
namespace {

// One unit short of MAXPNAMELEN: names keep at most 31 code units, so copy_name always leaves a
// zero terminator.
constexpr std::size_t max_name_length = mm::MAXPNAMELEN - 1;

mm_driver::port_id_t add_port(std::vector<port_t>& ports, const std::u16string& name,
                              mm_driver::transmitter_t* transmitter,
                              mm_driver::port_watcher_t* watcher) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    // Ids come from one counter shared by both directions and only ever increase, so an id is
    // never reused and is unique across both lists.
    const mm_driver::port_id_t id = layer.next_port_id++;
    ports.push_back(port_t{id, name.substr(0, max_name_length), transmitter, 0, watcher});
    return id;
}

// Flags handles instead of erasing them: a handle on a vanished port stays valid, so it can still
// be reset and closed.
template <typename Handles>
void mark_removed(Handles& handles, mm_driver::port_id_t port) {
    for (auto& entry : handles) {
        if (entry.second->port == port) {
            entry.second->port_removed = true;
        }
    }
}

// Copies the name with its terminator into a zero-filled szPname.
void copy_name(const std::u16string& name, mm::WCHAR (&out)[mm::MAXPNAMELEN]) {
    // The zero fill supplies the terminator, since add_port has already cut the name to 31 units.
    std::fill(std::begin(out), std::end(out), u'\0');
    std::copy(name.begin(), name.end(), std::begin(out));
}

// `device`: a device number or an open handle of the same direction.
template <typename Caps, typename Handles>
mm::MMRESULT fill_caps(std::vector<port_t>& ports, const Handles& handles, mm_faults::call_t call,
                       mm::UINT_PTR device, Caps* caps, mm::UINT caps_size, mm::WORD technology) {
    // The system driver may add ports through add_port, which takes layer.lock itself, so it is
    // started before the lock is taken here.
    start_system_driver_once();
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    const port_t* port = nullptr;
    // Device numbers win: with three ports, 2 names the third port, and only a value of 3 or more
    // is looked up as a key of the handle table.
    if (device < ports.size()) {
        port = &ports[device];
    } else if (const auto open = handles.find(device); open != handles.end()) {
        port = layer.find_port(ports, open->second->port);
        if (port == nullptr) {
            return mm::MMSYSERR_NODRIVER; // the handle's port went away
        }
    } else {
        return mm::MMSYSERR_BADDEVICEID;
    }
    // Checked after the device, so a bad device number is reported even with a null pointer.
    if (caps == nullptr) {
        return mm::MMSYSERR_INVALPARAM;
    }
    // A fault is injected only once the arguments have passed their checks.
    if (const mm::MMRESULT refused = layer.fault(call)) {
        return refused;
    }
    // Value-initialised, so fields not set below, such as dwSupport, wVoices and wNotes, are zero.
    Caps full{};
    full.wMid = 0xFFFF; // no registered manufacturer
    full.wPid = 0xFFFF;
    full.vDriverVersion = 0x0100;
    copy_name(port->name, full.szPname);
    if constexpr (std::is_same_v<Caps, mm::MIDIOUTCAPSW>) {
        full.wTechnology = technology;
        // One bit per channel, all sixteen set.
        full.wChannelMask = 0xFFFF;
    }
    // As on Windows, a short structure gets as much as fits.
    std::memcpy(caps, &full, std::min<std::size_t>(caps_size, sizeof full));
    return mm::MMSYSERR_NOERROR;
}

} // namespace
} // namespace mm_layer_detail

namespace mm_driver {

using mm_layer_detail::layer_t;

port_id_t add_input_port(const std::u16string& name, port_watcher_t* watcher) {
    return mm_layer_detail::add_port(layer_t::get().inputs, name, nullptr, watcher);
}

port_id_t add_output_port(const std::u16string& name, transmitter_t& transmitter,
                          port_watcher_t* watcher) {
    return mm_layer_detail::add_port(layer_t::get().outputs, name, &transmitter, watcher);
}

void remove_port(port_id_t port) {
    layer_t& layer = layer_t::get();
    std::unique_lock<std::mutex> held(layer.lock);
    for (std::vector<mm_layer_detail::port_t>* ports : {&layer.inputs, &layer.outputs}) {
        const auto found = std::find_if(ports->begin(), ports->end(),
                                        [port](const auto& p) { return p.id == port; });
        if (found == ports->end()) {
            continue;
        }
        // The wait releases the lock, so the list may change meanwhile; the port is therefore
        // looked up again rather than reused through `found`.
        layer.changed.wait(held, [&layer, ports, port] {
            const auto* p = layer.find_port(*ports, port);
            return p == nullptr || p->transmitting == 0;
        });
        ports->erase(std::find_if(ports->begin(), ports->end(),
                                  [port](const auto& p) { return p.id == port; }));
    }
    // Runs even when the id was in neither list.
    mm_layer_detail::mark_removed(layer.in_handles, port);
    mm_layer_detail::mark_removed(layer.out_handles, port);
}

int port_number(port_id_t port) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    for (const std::vector<mm_layer_detail::port_t>* ports : {&layer.inputs, &layer.outputs}) {
        for (std::size_t i = 0; i < ports->size(); ++i) {
            if ((*ports)[i].id == port) {
                // The index in whichever list holds the id, which is its device number.
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

void receive(port_id_t port, const std::uint8_t* data, std::size_t size) {
    // Empty pieces are dropped before the lock is taken.
    if (size == 0) {
        return;
    }
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    // Bytes for an id that is not, or is no longer, an input port are dropped.
    if (layer.find_port(layer.inputs, port) == nullptr) {
        return;
    }
    layer.post_input(port, data, size);
}

} // namespace mm_driver

namespace mm {

using mm_layer_detail::layer_t;

UINT midiInGetNumDevs() {
    // Started first, so the count includes the system driver's ports.
    mm_layer_detail::start_system_driver_once();
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    return static_cast<UINT>(layer.inputs.size());
}

UINT midiOutGetNumDevs() {
    mm_layer_detail::start_system_driver_once();
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    return static_cast<UINT>(layer.outputs.size());
}

MMRESULT midiInGetDevCapsW(UINT_PTR device, MIDIINCAPSW* caps, UINT caps_size) {
    layer_t& layer = layer_t::get();
    // The technology argument matters only for output capabilities; 0 is passed here.
    return mm_layer_detail::fill_caps(layer.inputs, layer.in_handles, mm_faults::call_t::in_caps,
                                      device, caps, caps_size, 0);
}

MMRESULT midiOutGetDevCapsW(UINT_PTR device, MIDIOUTCAPSW* caps, UINT caps_size) {
    layer_t& layer = layer_t::get();
    return mm_layer_detail::fill_caps(layer.outputs, layer.out_handles, mm_faults::call_t::out_caps,
                                      device, caps, caps_size, MOD_MIDIPORT);
}

} // namespace mm
