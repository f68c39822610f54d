#include "platform/layer/task_queue.h"

#include <algorithm>

namespace mm_layer_detail {
namespace {

// Enough for the usual traffic, so that the ring need not grow while
// messages flow.
constexpr std::size_t initial_entries = 256;
// Runs of input bytes for different ports, one after the other, beyond this
// many waiting are lost as an overflow; completions are always queued.
constexpr std::size_t input_entry_limit = std::size_t{1} << 16;

} // namespace

// The byte storage is not value-initialised: its pages cost nothing until
// bytes arrive.
task_queue_t::task_queue_t(std::size_t byte_capacity)
    : entries(initial_entries), storage(new std::uint8_t[byte_capacity]), capacity(byte_capacity) {}

void task_queue_t::pop_front() {
    first = (first + 1) % entries.size();
    --count;
}

std::size_t task_queue_t::push_input(std::uint64_t port, const std::uint8_t* data,
                                     std::size_t size) {
    const std::size_t taken = std::min(size, capacity - byte_count);
    if (taken == 0) {
        return 0;
    }
    task_t* last = count == 0 ? nullptr : &entries[(first + count - 1) % entries.size()];
    if (last != nullptr && last->kind == kind_t::input_bytes && last->target == port) {
        last->bytes += taken;
    } else if (count < input_entry_limit) {
        push(task_t{kind_t::input_bytes, port, taken});
    } else {
        return 0;
    }
    std::size_t at = (byte_first + byte_count) % capacity;
    for (std::size_t done = 0; done < taken;) {
        const std::size_t piece = std::min(taken - done, capacity - at);
        std::copy(data + done, data + done + piece, storage.get() + at);
        done += piece;
        at = 0;
    }
    byte_count += taken;
    return taken;
}

void task_queue_t::push_completion(std::uint64_t serial) {
    push(task_t{kind_t::completion, serial, 0});
}

std::uint8_t task_queue_t::take_byte() {
    const std::uint8_t byte = storage[byte_first];
    byte_first = (byte_first + 1) % capacity;
    --byte_count;
    --front().bytes;
    return byte;
}

void task_queue_t::push(const task_t& task) {
    if (count == entries.size()) {
        std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(first),
                    entries.end());
        first = 0;
        entries.resize(entries.size() * 2);
    }
    entries[(first + count) % entries.size()] = task;
    ++count;
}

} // namespace mm_layer_detail
