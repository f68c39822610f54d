#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mm_layer_detail {

// The work waiting for the layer's thread, in order: runs of bytes that
// reached an input port and long-send completions. The bytes live in storage
// of a fixed size and the entries in a ring that only grows, so queuing and
// taking allocate nothing once the queue has seen its deepest backlog: a
// message on its way in or out costs no allocation.
class task_queue_t {
public:
    enum class kind_t { input_bytes, completion };
    struct task_t {
        kind_t kind;
        std::uint64_t target; // input port id, or output handle serial
        std::size_t bytes;    // input bytes of this run still queued
    };

    // At most `byte_capacity` input bytes wait at a time.
    explicit task_queue_t(std::size_t byte_capacity);

    [[nodiscard]] bool empty() const { return count == 0; }
    // The oldest task. It stays the oldest until pop_front(), whatever is
    // queued behind it meanwhile.
    [[nodiscard]] task_t& front() { return entries[first]; }
    void pop_front();

    // Queues as many of the bytes as there is room for; returns how many.
    std::size_t push_input(std::uint64_t port, const std::uint8_t* data, std::size_t size);
    void push_completion(std::uint64_t serial);

    // The next byte of the oldest task, which is a run of input bytes with
    // bytes left.
    std::uint8_t take_byte();

private:
    void push(const task_t& task);

    std::vector<task_t> entries;
    std::size_t first = 0;
    std::size_t count = 0;

    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t capacity;
    std::size_t byte_first = 0;
    std::size_t byte_count = 0;
};

} // namespace mm_layer_detail
