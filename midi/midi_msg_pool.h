#pragma once

#include "midi_msg.h"
#include "midi_spin_lock.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>

// A fixed set of records, all made up front. allocate() hands one out wrapped
// in a shared pointer whose deleter puts it back; nothing is allocated on the
// heap after construction, not even the shared pointer's count block, which
// lives in the record itself.
//
// A record goes back on the free stack when its count block is released, the
// last thing a shared pointer does; a record therefore never comes back while
// its block is still alive. (A boost::weak_ptr to a record keeps it out of the
// pool until the weak pointer goes too.)
//
// Any thread may allocate, and any thread may drop the last reference.
class midi_msg_pool_t : boost::noncopyable {
public:
    ~midi_msg_pool_t();

    // 0, or midi_result::pool_empty with `out` left as it was. Whatever `out`
    // held before is dropped after the pool lock is released, so it may be a
    // record of this same pool.
    [[nodiscard]] int allocate(boost::shared_ptr<midi_msg_t>& out);

    int count() const { return count_; }
    int message_size() const { return message_size_; }
    // Snapshots taken under the pool lock, for checks and tests.
    int in_use() const;
    int free_top() const;

private:
    friend boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size);
    struct record_clear;
    template <class T>
    class count_block_allocator;
    class registry;

    midi_msg_pool_t(int count, int size);

    // Each record keeps its pool alive; the registry undoes this at process end.
    void tie_records(const boost::shared_ptr<midi_msg_pool_t>& self);
    static void give_back(midi_msg_t* record);
    // Called at process end: frees this pool when all its records are back.
    void release_if_idle();

    mutable midi_spin_lock_t lock_;
    std::int32_t in_use_ = 0;
    std::int32_t free_top_ = 0;
    std::unique_ptr<midi_msg_t*[]> free_stack_;
    const std::int32_t count_;
    const std::int32_t message_size_;
    std::unique_ptr<midi_msg_t[]> records_;
    std::unique_ptr<std::uint8_t[]> buffers_;
};

// A size below 8 is raised to 8; a count below 0 gives a pool without records.
boost::shared_ptr<midi_msg_pool_t> make_midi_msg_pool(int count, int size);
