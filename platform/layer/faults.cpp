/*
 * Test controls over the layer's shared state: each one takes the layer lock and changes how later
 * calls fail, when completions are posted, or what stopping does.
 */
#include "platform/layer/layer_state.h"

namespace mm_faults {

using mm_layer_detail::layer_t;

void refuse(call_t call, mm::MMRESULT result, int times, int skip) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    // Replaces any earlier fault for that call; the arguments go into fault_t as result, skip,
    // times.
    layer.faults[static_cast<std::size_t>(call)] = mm_layer_detail::fault_t{result, skip, times};
}

void set_completion(completion_t when) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    layer.completion = when;
}

void set_stop(stop_t behaviour) {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    layer.stop = behaviour;
}

void hold_completions() {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    layer.hold = true;
}

void release_completions() {
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    layer.hold = false;
    for (auto& entry : layer.out_handles) {
        mm_layer_detail::out_handle_t& out = *entry.second;
        // Posts each completion of this handle not yet scheduled, from out.scheduled up to
        // pending.size().
        for (; out.scheduled < out.pending.size(); ++out.scheduled) {
            layer.post_completion(out.serial);
        }
    }
}

void reset() {
    // Called before the lock is taken here, because release_completions takes the same lock
    // itself.
    release_completions();
    layer_t& layer = layer_t::get();
    std::lock_guard<std::mutex> held(layer.lock);
    for (mm_layer_detail::fault_t& fault : layer.faults) {
        fault = mm_layer_detail::fault_t{};
    }
    layer.completion = completion_t::later;
    layer.stop = stop_t::returns_partial_buffer;
}

} // namespace mm_faults
