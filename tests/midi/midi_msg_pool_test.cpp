/*
 * Tests the message pool through its public calls. make_midi_msg_pool builds a fixed number of
 * records, allocate hands one out through a boost::shared_ptr out-parameter, and dropping the last
 * reference, strong or weak, returns the record. Each test checks that in_use and free_top stay
 * balanced against count. Several tests pin down order: the record returned last is handed out
 * first, and its bytes survive the return while length and kind are cleared. Other tests cover
 * replacing the record already held in out, records of another pool, and a record outliving the
 * last caller's pool handle.
 */
#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <boost/weak_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using record_ptr = boost::shared_ptr<midi_msg_t>;

// Every record is either handed out or free, so free_top must equal count minus in_use; count 4
// with 3 out leaves free_top 1.
void expect_balanced(const midi_msg_pool_t& pool, int in_use) {
    EXPECT_EQ(pool.in_use(), in_use);
    EXPECT_EQ(pool.free_top(), pool.count() - in_use);
}

// One row of the shape table: the arguments passed to make_midi_msg_pool and the count and message
// size the pool must then report.
struct shape_case {
    std::string name;
    int count, size;
    int expected_count, expected_size;
};

TEST(midi_msg_pool, is_built_with_the_count_and_a_size_of_at_least_8) {
    const std::vector<shape_case> cases = {
        {"64 records of 256 bytes", 64, 256, 64, 256},
        {"size 3 is raised to 8", 4, 3, 4, 8},
        {"size 8 is kept", 2, 8, 2, 8},
        {"negative size is raised to 8", 1, -100, 1, 8},
        {"no records", 0, 16, 0, 16},
        {"negative count gives no records", -3, 16, 0, 16},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Size is raised to at least 8 and count to at least 0, so size 3 gives 8-byte buffers and
        // count -3 gives a pool whose first allocate already fails.
        const auto pool = make_midi_msg_pool(c.count, c.size);
        EXPECT_EQ(pool->count(), c.expected_count);
        EXPECT_EQ(pool->message_size(), c.expected_size);
        expect_balanced(*pool, 0);
        // Drains the pool: exactly expected_count hand-outs succeed, each an empty short-kind
        // record with both user words 0.
        std::vector<record_ptr> held(static_cast<std::size_t>(c.expected_count));
        for (record_ptr& r : held) {
            ASSERT_EQ(pool->allocate(r), midi_result::ok);
            EXPECT_EQ(r->capacity(), c.expected_size);
            EXPECT_EQ(r->length(), 0);
            EXPECT_EQ(r->kind(), midi_msg_t::kind_short);
            EXPECT_EQ(r->user1(), 0u);
            EXPECT_EQ(r->user2(), 0u);
        }
        record_ptr extra;
        // The next hand-out must report pool_empty and leave extra null rather than give out a
        // record twice.
        EXPECT_EQ(pool->allocate(extra), midi_result::pool_empty);
        EXPECT_FALSE(extra);
    }
}

TEST(midi_msg_pool, new_buffers_are_zero_filled) {
    const auto pool = make_midi_msg_pool(3, 32);
    std::vector<record_ptr> held(3);
    for (record_ptr& r : held) {
        ASSERT_EQ(pool->allocate(r), midi_result::ok);
        // Checks up to capacity, not length, because a fresh record has length 0.
        for (int b = 0; b < r->capacity(); ++b) {
            ASSERT_EQ(r->data()[b], 0) << "byte " << b;
        }
    }
}

TEST(midi_msg_pool, an_exhausted_pool_refuses_and_leaves_out_alone) {
    const auto pool = make_midi_msg_pool(2, 8);
    record_ptr a, b;
    ASSERT_EQ(pool->allocate(a), midi_result::ok);
    ASSERT_EQ(pool->allocate(b), midi_result::ok);
    EXPECT_NE(a.get(), b.get());
    expect_balanced(*pool, 2);

    // A second pool supplies a non-null record so the test can see that a refused allocate neither
    // resets nor replaces what out holds.
    const auto other = make_midi_msg_pool(1, 8);
    record_ptr kept;
    ASSERT_EQ(other->allocate(kept), midi_result::ok);
    midi_msg_t* const before = kept.get();
    // pool is still exhausted; kept must keep other's record, and other must still count it in
    // use.
    EXPECT_EQ(pool->allocate(kept), midi_result::pool_empty);
    EXPECT_EQ(kept.get(), before);
    expect_balanced(*pool, 2);
    expect_balanced(*other, 1);
}

TEST(midi_msg_pool, hands_out_the_record_returned_last_cleared_with_its_old_bytes) {
    const auto pool = make_midi_msg_pool(4, 16);
    std::vector<record_ptr> held(4);
    for (record_ptr& r : held) {
        ASSERT_EQ(pool->allocate(r), midi_result::ok);
    }
    // The first hand-out is the record made last: buffers lie in creation order.
    EXPECT_GT(held[0]->data(), held[1]->data());
    EXPECT_GT(held[1]->data(), held[2]->data());

    // Marks one record with a five-byte block so the next hand-out can show what survives the
    // return.
    const std::uint8_t block[] = {0xF0, 0x01, 0x02, 0x03, 0xF7};
    ASSERT_EQ(held[2]->set_sysex(block, 5, 7, 8), midi_result::ok);
    midi_msg_t* const returned = held[2].get();
    // Dropping the only reference returns the record; in_use falls from 4 to 3.
    held[2].reset();
    expect_balanced(*pool, 3);

    record_ptr again;
    ASSERT_EQ(pool->allocate(again), midi_result::ok);
    // With one free record it must be this one; length and kind are reset, yet the first five
    // bytes still hold the old block, so contents are stale rather than wiped.
    EXPECT_EQ(again.get(), returned);
    EXPECT_EQ(again->length(), 0);
    EXPECT_EQ(again->kind(), midi_msg_t::kind_short);
    EXPECT_EQ(std::vector<std::uint8_t>(again->data(), again->data() + 5),
              std::vector<std::uint8_t>(block, block + 5));

    // held[0], held[1] and then held[3] go back in that order, so the next hand-out is held[3]'s
    // record: last in, first out.
    held[0].reset();
    held[1].reset();
    midi_msg_t* const last = held[3].get();
    held[3].reset();
    record_ptr next;
    ASSERT_EQ(pool->allocate(next), midi_result::ok);
    EXPECT_EQ(next.get(), last);
}

TEST(midi_msg_pool, a_record_comes_back_only_with_its_last_reference) {
    const auto pool = make_midi_msg_pool(2, 8);
    record_ptr a;
    ASSERT_EQ(pool->allocate(a), midi_result::ok);
    // Copies share one count, so the record goes back only when copy, its last owner, is reset.
    record_ptr copy = a;
    a.reset();
    expect_balanced(*pool, 1);
    copy.reset();
    expect_balanced(*pool, 0);
}

TEST(midi_msg_pool, a_weak_pointer_keeps_its_record_out_until_it_goes) {
    // The record shares its count block with the weak pointer, so it cannot be
    // handed out again before the block is free.
    const auto pool = make_midi_msg_pool(1, 8);
    record_ptr a;
    ASSERT_EQ(pool->allocate(a), midi_result::ok);
    boost::weak_ptr<midi_msg_t> watcher = a;
    a.reset();
    // The strong count is zero so the watcher has expired, yet in_use stays 1 and the only record
    // cannot be handed out.
    EXPECT_TRUE(watcher.expired());
    expect_balanced(*pool, 1);
    record_ptr b;
    EXPECT_EQ(pool->allocate(b), midi_result::pool_empty);
    // Releasing the weak pointer frees the count block; only then does the record return.
    watcher.reset();
    expect_balanced(*pool, 0);
    EXPECT_EQ(pool->allocate(b), midi_result::ok);
}

// The record that `out` held goes back to the pool while allocate() runs. It
// must be dropped outside the pool lock, or the pool would deadlock on itself.
TEST(midi_msg_pool, allocating_into_the_last_reference_of_its_own_record_does_not_deadlock) {
    const auto pool = make_midi_msg_pool(2, 8);
    // Running the hand-outs on another thread lets a hang be timed out instead of stalling the
    // whole run.
    auto done = std::async(std::launch::async, [&pool] {
        // With two records, a third hand-out fails unless the replaced
        // record really went back.
        record_ptr out;
        int failures = 0;
        for (int i = 0; i < 1000; ++i) {
            failures += pool->allocate(out) != midi_result::ok;
        }
        return failures;
    });
    // A timeout is taken as a deadlock and fails the test.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "allocate() deadlocked on the record it replaced";
        std::_Exit(1); // the stuck thread cannot be joined
    }
    EXPECT_EQ(done.get(), 0);
    // out was destroyed with the lambda, so both records are back.
    expect_balanced(*pool, 0);
}

TEST(midi_msg_pool, allocating_into_a_record_of_another_pool_returns_it_there) {
    const auto first = make_midi_msg_pool(1, 8);
    const auto second = make_midi_msg_pool(1, 8);
    record_ptr out;
    ASSERT_EQ(first->allocate(out), midi_result::ok);
    // out's record came from first; replacing it through second sends it back to first, leaving
    // first with none in use.
    ASSERT_EQ(second->allocate(out), midi_result::ok);
    expect_balanced(*first, 0);
    expect_balanced(*second, 1);
}

TEST(midi_msg_pool, records_keep_their_pool_alive) {
    record_ptr survivor;
    {
        const auto pool = make_midi_msg_pool(2, 8);
        // The only pool handle goes out of scope after this block, so only the record's own link
        // to the pool remains.
        ASSERT_EQ(pool->allocate(survivor), midi_result::ok);
    }
    // The pool is gone from every caller; the record still finds its way back.
    EXPECT_EQ(survivor->set_note_on(0, 1, 2, 0, 0), midi_result::ok);
    // Dropping the last reference returns the record to a pool that no caller holds any more.
    survivor.reset();
}

} // namespace
