#pragma once

#include <atomic>
#include <thread>

// The pool's lock: held for a few instructions only, so spinning beats a
// sleeping mutex; after a short spin it yields, because on a busy machine the
// holder may have been preempted. Meets BasicLockable for std::lock_guard.
class midi_spin_lock_t {
public:
    void lock() noexcept {
        while (locked.exchange(1, std::memory_order_acquire) != 0) {
            int spins = 0;
            while (locked.load(std::memory_order_relaxed) != 0) {
                if (++spins > spins_before_yield) {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }

    void unlock() noexcept { locked.store(0, std::memory_order_release); }

private:
    static constexpr int spins_before_yield = 64;
    std::atomic<int> locked{0};
};
