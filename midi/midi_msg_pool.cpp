#include "midi/midi_msg_pool.h"

#include "midi/midi_result.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

// Pools and their records refer to each other (each record keeps its pool
// alive), so reference counting never frees them. At process end this
// registry breaks the cycle of every pool whose records are all back, which
// frees it. A pool with a record never returned is left alone: nothing refers
// to it any more, so LeakSanitizer reports it as the leak it is.
class midi_msg_pool_t::registry {
public:
    static registry& instance() {
        static registry pools;
        return pools;
    }

    void add(midi_msg_pool_t* pool) {
        std::lock_guard<std::mutex> guard(mutex_);
        pools_.push_back(pool);
    }

    // Safe during and after the registry's own destruction.
    static void remove(midi_msg_pool_t* pool) {
        if (live_ == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(live_->mutex_);
        auto& pools = live_->pools_;
        pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
    }

    ~registry() {
        std::vector<midi_msg_pool_t*> pools;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            pools.swap(pools_);
        }
        live_ = nullptr;
        for (midi_msg_pool_t* pool : pools) {
            pool->release_if_idle();
        }
    }

private:
    registry() { live_ = this; }

    static registry* live_;
    std::mutex mutex_;
    std::vector<midi_msg_pool_t*> pools_;
};

midi_msg_pool_t::registry* midi_msg_pool_t::registry::live_ = nullptr;

midi_msg_pool_t::midi_msg_pool_t(int count, int size)
    : free_stack_(new midi_msg_t*[static_cast<std::size_t>(count)]), count_(count),
      message_size_(size), records_(new midi_msg_t[static_cast<std::size_t>(count)]),
      buffers_(
          new std::uint8_t[static_cast<std::size_t>(count) * static_cast<std::size_t>(size)]()) {
    for (int i = 0; i < count; ++i) {
        midi_msg_t& record = records_[static_cast<std::size_t>(i)];
        record.buffer_ =
            buffers_.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        record.capacity_ = size;
        record.owner_ = this;
        free_stack_[static_cast<std::size_t>(i)] = &record;
    }
    free_top_ = count;
}

midi_msg_pool_t::~midi_msg_pool_t() {
    registry::remove(this);
}

boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size) {
    boost::shared_ptr<midi_msg_pool_t> pool(
        new midi_msg_pool_t(std::max(count, 0), std::max(size, 8)));
    pool->tie_records(pool);
    return pool;
}

void midi_msg_pool_t::tie_records(const boost::shared_ptr<midi_msg_pool_t>& self) {
    for (int i = 0; i < count_; ++i) {
        records_[static_cast<std::size_t>(i)].pool_ = self;
    }
    registry::instance().add(this);
}

int midi_msg_pool_t::allocate(boost::shared_ptr<midi_msg_t>& out) {
    midi_msg_t* record;
    {
        std::lock_guard<midi_spin_lock_t> guard(lock_);
        record = take_one();
    }
    if (record == nullptr) {
        return midi_result::pool_empty;
    }
    (void)record->clear(); // the parser fills every field itself
    // Outside the lock, though a return no longer takes it: dropping what
    // `out` held may run any deleter.
    hand_out(record, out);
    return midi_result::ok;
}

int midi_msg_pool_t::take(midi_msg_t** into, int wanted) {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    if (wanted <= 0) {
        return 0;
    }
    // The record given back last comes first, as from allocate().
    midi_msg_t* const first = take_one();
    if (first == nullptr) {
        return 0;
    }
    into[0] = first;
    int taken = 1;
    while (taken < wanted && (free_top_ > 0 || gather_returned() > 0)) {
        const int n = std::min(wanted - taken, static_cast<int>(free_top_));
        for (int i = 0; i < n; ++i) {
            midi_msg_t* const record = free_stack_[static_cast<std::size_t>(--free_top_)];
            record->place_.store(midi_msg_t::handed_out, std::memory_order_relaxed);
            into[taken++] = record;
        }
    }
    return taken;
}

void midi_msg_pool_t::put_back(midi_msg_t* const* records, int n) {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    for (int i = n - 1; i >= 0; --i) {
        records[i]->place_.store(midi_msg_t::on_free_stack, std::memory_order_relaxed);
        free_stack_[static_cast<std::size_t>(free_top_++)] = records[i];
    }
}

midi_msg_t* midi_msg_pool_t::take_one() {
    midi_msg_t* record = last_returned_.load(std::memory_order_relaxed);
    // Acquire: what the returning thread did to the record comes first.
    if (record == nullptr ||
        record->place_.load(std::memory_order_acquire) != midi_msg_t::returned) {
        if (free_top_ <= 0 && gather_returned() == 0) {
            return nullptr;
        }
        record = free_stack_[static_cast<std::size_t>(--free_top_)];
    }
    // Only a hand-out changes the place of a free record, and hand-outs hold
    // the lock.
    record->place_.store(midi_msg_t::handed_out, std::memory_order_relaxed);
    return record;
}

int midi_msg_pool_t::gather_returned() {
    // In locals, so that the acquire loads do not send every member back to
    // memory at each record.
    midi_msg_t* const records = records_.get();
    midi_msg_t** const stack = free_stack_.get();
    std::int32_t top = free_top_;
    const std::int32_t before = top;
    for (std::int32_t i = 0; i < count_; ++i) {
        // Acquire: what the returning thread did to the record comes first.
        if (records[i].place_.load(std::memory_order_acquire) == midi_msg_t::returned) {
            records[i].place_.store(midi_msg_t::on_free_stack, std::memory_order_relaxed);
            stack[top++] = &records[i];
        }
    }
    free_top_ = top;
    return top - before;
}

int midi_msg_pool_t::count_returned() const {
    int returned = 0;
    for (int i = 0; i < count_; ++i) {
        const midi_msg_t& record = records_[static_cast<std::size_t>(i)];
        returned += record.place_.load(std::memory_order_relaxed) == midi_msg_t::returned;
    }
    return returned;
}

// Returns only ever add to the returned records, one at a time, and every
// other change holds the lock: so the count taken below is the one at some
// instant of the scan, and these snapshots stay exact.
int midi_msg_pool_t::in_use() const {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    return count_ - free_top_ - count_returned();
}

int midi_msg_pool_t::free_top() const {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    return free_top_ + count_returned();
}

void midi_msg_pool_t::release_if_idle() {
    if (count_ == 0 || in_use() != 0) {
        return;
    }
    // Held here so that the pool dies at the end of this function, not while
    // its records are being let go of one by one.
    boost::shared_ptr<midi_msg_pool_t> self = records_[0].pool_;
    for (int i = 0; i < count_; ++i) {
        records_[static_cast<std::size_t>(i)].pool_.reset();
    }
}
