#pragma once

#include "midi/midi_spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// The synchronisation a parse pays however little else it does, timed alone:
// the ceiling of any parser behind these records on this machine.
// - Every record's shared pointer, when the last copy goes, decrements its
//   use count and then its weak count, both locked read-modify-writes.
// - Every call that hands records out takes the pool lock at least once:
//   records come from a pool shared with other threads, and none is kept
//   from one call to the next.
// The counts live in blocks of a cache line each, as in the records.
class sync_floor_runner {
public:
    // `records_per_call`: what our parser handed out in each call of a pass.
    explicit sync_floor_runner(std::vector<std::uint16_t> records_per_call)
        : records_per_call_(std::move(records_per_call)) {}

    std::size_t pass() {
        std::size_t records = 0;
        for (const std::uint16_t n : records_per_call_) {
            if (n == 0) {
                continue;
            }
            {
                std::lock_guard<midi_spin_lock_t> guard(lock_);
                next_ = (next_ + n) % block_count;
            }
            for (std::uint16_t i = 0; i < n; ++i) {
                count_block& block = blocks_[(next_ + i) % block_count];
                block.use.store(1, std::memory_order_relaxed);
                block.weak.store(1, std::memory_order_relaxed);
            }
            for (std::uint16_t i = 0; i < n; ++i) {
                count_block& block = blocks_[(next_ + i) % block_count];
                if (block.use.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    records += block.weak.fetch_sub(1, std::memory_order_acq_rel) == 1;
                }
            }
        }
        return records;
    }

private:
    static constexpr std::size_t block_count = 64;
    struct alignas(64) count_block {
        std::atomic<int> use{0};
        std::atomic<int> weak{0};
    };

    std::vector<std::uint16_t> records_per_call_;
    midi_spin_lock_t lock_;
    std::size_t next_ = 0;
    count_block blocks_[block_count];
};
