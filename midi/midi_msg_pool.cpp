#include "midi/midi_msg_pool.h"

#include "midi/midi_result.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

// The shared pointer's deleter: the record is dead to its users. It goes back
// on the free stack only when its count block is released, just after this.
struct midi_msg_pool_t::record_clear {
    void operator()(midi_msg_t* record) const noexcept { (void)record->clear(); }
};

// Hands the shared pointer the record's own count-block storage, and takes
// the release of that block as the moment the record is free again.
template <class T>
class midi_msg_pool_t::count_block_allocator {
public:
    using value_type = T;

    explicit count_block_allocator(midi_msg_t* record) noexcept : record_(record) {}
    template <class U>
    count_block_allocator(const count_block_allocator<U>& other) noexcept
        : record_(other.record()) {}

    T* allocate(std::size_t n) noexcept {
        static_assert(sizeof(T) <= midi_msg_t::count_block_capacity,
                      "the count block does not fit in its record");
        static_assert(alignof(T) <= midi_msg_t::count_block_capacity,
                      "the count block needs a stronger alignment");
        (void)n; // always 1: one block per shared pointer
        return static_cast<T*>(static_cast<void*>(record_->count_block_));
    }

    void deallocate(T* block, std::size_t n) noexcept {
        (void)block;
        (void)n;
        give_back(record_);
    }

    midi_msg_t* record() const noexcept { return record_; }

    template <class U>
    bool operator==(const count_block_allocator<U>& other) const noexcept {
        return record_ == other.record();
    }
    template <class U>
    bool operator!=(const count_block_allocator<U>& other) const noexcept {
        return record_ != other.record();
    }

private:
    midi_msg_t* record_;
};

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
        if (free_top_ <= 0) {
            return midi_result::pool_empty;
        }
        record = free_stack_[static_cast<std::size_t>(--free_top_)];
        ++in_use_;
    }
    // Built and swapped in outside the lock: the temporary takes what `out`
    // held, and if that was the last reference to a record of this pool its
    // return takes the lock again when the temporary goes.
    boost::shared_ptr<midi_msg_t>(record, record_clear(), count_block_allocator<midi_msg_t>(record))
        .swap(out);
    return midi_result::ok;
}

void midi_msg_pool_t::give_back(midi_msg_t* record) {
    midi_msg_pool_t& pool = *record->owner_;
    std::lock_guard<midi_spin_lock_t> guard(pool.lock_);
    pool.free_stack_[static_cast<std::size_t>(pool.free_top_++)] = record;
    --pool.in_use_;
}

int midi_msg_pool_t::in_use() const {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    return in_use_;
}

int midi_msg_pool_t::free_top() const {
    std::lock_guard<midi_spin_lock_t> guard(lock_);
    return free_top_;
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
