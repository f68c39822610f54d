#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using record_ptr = boost::shared_ptr<midi_msg_t>;

// Each worker stamps the records it holds with its own number and checks the
// stamp before letting go: a record handed to two holders at once shows.
void churn(midi_msg_pool_t& pool, std::uint8_t stamp, int rounds, std::atomic<int>& faults) {
    std::vector<record_ptr> held;
    held.reserve(8);
    for (int i = 0; i < rounds; ++i) {
        const std::size_t want = static_cast<std::size_t>((i * 7 + stamp) % 8);
        while (held.size() < want) {
            record_ptr r;
            if (pool.allocate(r) != midi_result::ok) {
                break; // the others hold the rest for now
            }
            std::fill(r->data(), r->data() + r->capacity(), stamp);
            held.push_back(std::move(r));
        }
        while (held.size() > want / 2) {
            const midi_msg_t& r = *held.back();
            for (int b = 0; b < r.capacity(); ++b) {
                if (r.data()[b] != stamp) {
                    ++faults;
                    break;
                }
            }
            held.pop_back();
        }
    }
}

TEST(midi_msg_pool_threads, in_use_plus_free_top_stays_count_under_concurrent_churn) {
    const auto pool = make_midi_msg_pool(16, 32);
    std::atomic<int> faults{0};
    constexpr int workers = 4;
    for (int phase = 0; phase < 5; ++phase) {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back(churn, std::ref(*pool), static_cast<std::uint8_t>(w + 1), 2000,
                                 std::ref(faults));
        }
        for (std::thread& t : threads) {
            t.join();
        }
        SCOPED_TRACE(phase);
        EXPECT_EQ(pool->in_use(), 0);
        EXPECT_EQ(pool->in_use() + pool->free_top(), pool->count());
    }
    EXPECT_EQ(faults.load(), 0);
}

// A queue between a producer that allocates and a consumer that drops the
// last reference: records go back from a thread that never allocated them.
class handover_t {
public:
    void push(record_ptr r) {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(std::move(r));
        ready_.notify_one();
    }
    record_ptr pop() {
        std::unique_lock<std::mutex> guard(mutex_);
        ready_.wait(guard, [this] { return !queue_.empty(); });
        record_ptr r = std::move(queue_.front());
        queue_.pop_front();
        return r;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<record_ptr> queue_;
};

TEST(midi_msg_pool_threads, the_thread_that_drops_the_last_reference_returns_the_record) {
    const auto pool = make_midi_msg_pool(4, 16);
    constexpr int messages = 20000;
    handover_t handover;
    std::atomic<int> wrong{0};
    std::thread consumer([&] {
        for (int i = 0; i < messages; ++i) {
            record_ptr r = handover.pop();
            const int key = i % 128;
            if (r->length() != 3 || r->data()[0] != 0x90 || r->data()[1] != key) {
                ++wrong;
            }
        }
    });
    for (int i = 0; i < messages;) {
        record_ptr r;
        if (pool->allocate(r) != midi_result::ok) {
            // all four are with the consumer: wait for one
            std::this_thread::yield();
            continue;
        }
        (void)r->set_note_on(0, i % 128, 0x40, 0, 0);
        handover.push(std::move(r));
        ++i;
    }
    consumer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pool->in_use(), 0);
    EXPECT_EQ(pool->free_top(), 4);
}

} // namespace
