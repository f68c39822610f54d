/*
 * Replaces the program's global operator new and delete. Every new form goes through allocate,
 * which takes its block from malloc, and every delete form hands the block to free. Between
 * start() and stop(), each allocation is counted, either on one chosen thread or on all of them.
 */
#include "tests/platform/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};
// Read only while `counting` is set, written only while it is not.
std::thread::id counted_thread;

void* allocate(std::size_t size) {
    if (counting.load() &&
        (counted_thread == std::thread::id() || std::this_thread::get_id() == counted_thread)) {
        counted.fetch_add(1);
    }
    // A zero-byte request still takes one byte from malloc, so a successful new never returns
    // null.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

namespace allocation_counter {

void start(std::thread::id only) {
    // counted_thread changes only while counting is off, so allocate never reads it half written.
    counting = false;
    counted_thread = only;
    counted = 0;
    counting = true;
}

long stop() {
    counting = false;
    return counted.load();
}

} // namespace allocation_counter

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
