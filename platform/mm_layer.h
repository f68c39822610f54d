#pragma once

#include <thread>

// Controls of our own platform layer for tests and programs that run on it.
namespace mm_layer {

// Returns once the layer's thread has delivered everything queued before the
// call: bytes that reached input ports, send completions, and whatever the
// callbacks it ran queued meanwhile. Held-back send completions (mm_faults.h)
// are not waited for, but bytes that other threads keep sending meanwhile are.
// Must not be called from a callback.
void drain();

// The thread on which the layer calls back with received data and later send
// completions.
[[nodiscard]] std::thread::id delivery_thread_id();

} // namespace mm_layer
