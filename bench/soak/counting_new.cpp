// The global operator new and delete of a soak program, replaced so that the
// bytes they hold are known at any moment. Every library's `new` in the
// process comes here, Qt's included; the array, sized and nothrow forms of the
// standard library call these. Aligned forms stay uncounted.
#include "counted_new.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::int64_t> live_bytes{0};

} // namespace

std::int64_t counted_new_bytes() {
    return live_bytes.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)),
                         std::memory_order_relaxed);
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                             std::memory_order_relaxed);
        std::free(block);
    }
}

void operator delete(void* block, std::size_t size) noexcept {
    (void)size; // the block itself knows
    operator delete(block);
}
