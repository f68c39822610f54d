#pragma once

#include <thread>

// Counts the heap allocations made through the global operator new, which a
// program linking this replaces. Counting is off until started.
namespace allocation_counter {

// Counts from now on, on `only` or, by default, on every thread.
void start(std::thread::id only = std::thread::id());
// Stops counting; the allocations counted since start().
long stop();

} // namespace allocation_counter
