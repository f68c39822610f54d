#pragma once

#include <atomic>
#include <thread>

// The pool's lock: held for a few instructions only, so spinning beats a
// sleeping mutex; after a short spin it yields, because on a busy machine the
// holder may have been preempted. Meets BasicLockable for std::lock_guard.
class midi_spin_lock_t {
public:
    void lock() noexcept {
        while (locked.exchange(true, std::memory_order_acquire)) {
            int spins = 0;
            while (locked.load(std::memory_order_relaxed)) {
                if (++spins > spins_before_yield) {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }

    void unlock() noexcept { locked.store(false, std::memory_order_release); }

private:
    static constexpr int spins_before_yield = 64;
    std::atomic<bool> locked{false};
};
