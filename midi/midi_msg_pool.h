#pragma once

#include "midi_msg.h"
#include "midi_spin_lock.h"

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A fixed set of records, all made up front. allocate() hands one out cleared,
// wrapped in a shared pointer whose last drop puts it back; nothing is
// allocated on the heap after construction, not even the shared pointer's
// count block, which lives in the record itself.
//
// A record is free again when its count block is released, the last thing a
// shared pointer does; a record therefore never comes back while its block is
// still alive. (A boost::weak_ptr to a record keeps it out of the pool until
// the weak pointer goes too.)
//
// Any thread may allocate, and any thread may drop the last reference. Taking
// records holds the pool lock briefly; giving one back takes no lock at all:
// the record is marked returned (one release store), and the next hand-out
// that finds the free stack empty gathers the returned records under the
// lock. The record given back last is the next one handed out.
class midi_msg_pool_t : boost::noncopyable {
public:
    ~midi_msg_pool_t();

    // 0, or midi_result::pool_empty with `out` left as it was. Whatever `out`
    // held before is dropped after the pool lock is released, so it may be a
    // record of this same pool.
    [[nodiscard]] int allocate(boost::shared_ptr<midi_msg_t>& out);

    int count() const { return count_; }
    int message_size() const { return message_size_; }
    // Snapshots taken under the pool lock, for checks and tests; each is the
    // state at one instant.
    int in_use() const;
    int free_top() const;

private:
    friend boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size);
    friend class midi_msg_parser_t;
    struct record_keep;
    template <class T>
    class count_block_allocator;
    class registry;

    midi_msg_pool_t(int count, int size);

    // The parser's batched hand-out: takes up to `wanted` free records into
    // `into` under one lock and returns how many it took. Records taken are
    // out of the pool until handed out with hand_out() or put back.
    int take(midi_msg_t** into, int wanted);
    // Puts back records taken but not handed out, the first one on top.
    void put_back(midi_msg_t* const* records, int n);
    // Wraps a taken record in a new shared pointer, assigned to `out`.
    static void hand_out(midi_msg_t* record, boost::shared_ptr<midi_msg_t>& out);
    // The same, appended to a hand-over list.
    static void hand_out(midi_msg_t* record, std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // The end of a record's life with its users: it is free again.
    static void give_back(midi_msg_t* record) noexcept;

    // Under the lock: one free record or null.
    midi_msg_t* take_one();
    // Under the lock: moves every returned record onto the free stack.
    int gather_returned();
    // Under the lock: records returned and not yet gathered.
    int count_returned() const;

    // Each record keeps its pool alive; the registry undoes this at process end.
    void tie_records(const boost::shared_ptr<midi_msg_pool_t>& self);
    // Called at process end: frees this pool when all its records are back.
    void release_if_idle();

    mutable midi_spin_lock_t lock_;
    // The record given back last; only a hint, its place_ decides.
    std::atomic<midi_msg_t*> last_returned_{nullptr};
    std::int32_t free_top_ = 0;
    std::unique_ptr<midi_msg_t*[]> free_stack_;
    const std::int32_t count_;
    const std::int32_t message_size_;
    std::unique_ptr<midi_msg_t[]> records_;
    std::unique_ptr<std::uint8_t[]> buffers_;
};

// A size below 8 is raised to 8; a count below 0 gives a pool without records.
boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size);

// The shared pointer's deleter does nothing: the record is free again when
// its count block is released, just after, and is cleared when handed out
// again. Nothing written here lies between the two count decrements of a drop.
struct midi_msg_pool_t::record_keep {
    void operator()(midi_msg_t* record) const noexcept { (void)record; }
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

inline void midi_msg_pool_t::hand_out(midi_msg_t* record, boost::shared_ptr<midi_msg_t>& out) {
    // The temporary takes what `out` held; if that was the last reference to
    // a record, it goes back when the temporary goes.
    boost::shared_ptr<midi_msg_t>(record, record_keep(), count_block_allocator<midi_msg_t>(record))
        .swap(out);
}

inline void midi_msg_pool_t::hand_out(midi_msg_t* record,
                                      std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    out.emplace_back(record, record_keep(), count_block_allocator<midi_msg_t>(record));
}

inline void midi_msg_pool_t::give_back(midi_msg_t* record) noexcept {
    // The hint first: once place_ says returned, another thread may take the
    // record at once, and nothing here may touch the pool after that.
    record->owner_->last_returned_.store(record, std::memory_order_relaxed);
    // Release: the record's clearing and its count block's end come before
    // whoever takes it next.
    record->place_.store(midi_msg_t::returned, std::memory_order_release);
}
