// Counts every heap allocation of this program while a window is open, to
// show that the message path allocates nothing. Global operator new and
// delete are replaced here, and malloc too where no sanitizer owns it.
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer the sanitizer runtime supplies malloc, so only
// operator new and delete are counted.
#define ZG_COUNT_MALLOC 0
#else
#define ZG_COUNT_MALLOC 1
#endif

namespace {

// Counting is off outside a window, so setup and gtest may allocate freely.
std::atomic<bool> counting{false};
// Allocations seen since the current window opened; each counting_window resets it.
std::atomic<long> allocations{0};

// The count is read only after the counted code has finished on the same thread, so relaxed order
// is used.
void note_allocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

#if ZG_COUNT_MALLOC
extern "C" {
// The C library's underlying allocator entry points; the replacements below forward to them
// instead of calling themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

// Each allocating C entry point counts once and forwards; free counts nothing, since only
// allocations are counted.
void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note_allocation();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
void free(void* p) {
    __libc_free(p);
}
}
#endif

namespace {

// Counts this new once, then turns counting off around the malloc or posix_memalign call so the
// replaced malloc does not count the same block twice, and restores the previous state. Size 0 is
// raised to 1 so that success still yields a non-null pointer.
void* counted_new(std::size_t size, std::size_t alignment) {
    note_allocation();
    const bool was_counting = counting.exchange(false);
    void* p = nullptr;
    // Alignments up to max_align_t are met by malloc; larger ones go through posix_memalign.
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size != 0 ? size : 1);
    } else if (posix_memalign(&p, alignment, size != 0 ? size : 1) != 0) {
        p = nullptr;
    }
    counting.store(was_counting);
    return p;
}

// Throwing forms of new must report failure with std::bad_alloc, never by returning null.
void* counted_new_or_throw(std::size_t size, std::size_t alignment) {
    void* p = counted_new(size, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Alignment used by the forms of new that take no align_val_t.
constexpr std::size_t plain = alignof(std::max_align_t);

} // namespace

// Every form of new routes through the counter, so all C++ heap use in the program is seen.
void* operator new(std::size_t size) {
    return counted_new_or_throw(size, plain);
}
void* operator new[](std::size_t size) {
    return counted_new_or_throw(size, plain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size, plain);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return counted_new_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_new_or_throw(size, static_cast<std::size_t>(a));
}
// Every delete ends in std::free, which releases blocks from both malloc and posix_memalign.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

using record_ptr = boost::shared_ptr<midi_msg_t>;

// Opens the counting window for its lifetime. Nothing inside may use gtest's
// assertions, which allocate; results are checked after the window closes.
class counting_window {
public:
    counting_window() {
        // Zeroing before opening makes each window count only its own allocations.
        allocations.store(0);
        counting.store(true);
    }
    // Closes the window even when a test leaves the block early.
    ~counting_window() { counting.store(false); }
    long close() {
        // Counting stops before the read, so the read and later gtest work stay out of the result.
        counting.store(false);
        return allocations.load();
    }
};

void keep(const void* p) {
    // An empty asm that takes p and clobbers memory keeps the compiler from dropping the
    // allocation pair as unused.
    asm volatile("" : : "g"(p) : "memory");
}

// Proves the counter works, so the zero counts below mean no allocations rather than missed ones.
TEST(midi_no_heap, the_counter_sees_allocations) {
    long seen = 0;
    {
        counting_window window;
        int* p = new int(7);
        keep(p);
        delete p;
        seen = window.close();
    }
    EXPECT_GE(seen, 1);
#if ZG_COUNT_MALLOC
    {
        counting_window window;
        void* p = std::malloc(32);
        keep(p);
        std::free(p);
        seen = window.close();
    }
    EXPECT_GE(seen, 1);
#endif
}

// A stream with every kind of traffic: running status, real-time bytes inside
// messages, SysEx cut into pieces and SysEx ended by a status byte.
std::vector<std::uint8_t> mixed_stream() {
    std::vector<std::uint8_t> s;
    // Each of 400 rounds adds channel messages using running status with clock and active sensing
    // bytes inside them, a SysEx of 300 to 349 data bytes ended by 0xF7 or, every third round, by
    // a status byte, then system common bytes.
    for (int round = 0; round < 400; ++round) {
        s.insert(s.end(), {0x90, 0x40, 0x7F, 0x41, 0xF8, 0x7F, 0x42, 0x00});
        s.insert(s.end(), {0xC3, 0x01, 0x02, 0xB0, 0x07, 0x64, 0xE0, 0x00, 0x40});
        s.push_back(0xF0);
        for (int i = 0; i < 300 + round % 50; ++i) {
            s.push_back(static_cast<std::uint8_t>(i & 0x7F));
            if (i % 97 == 0) {
                s.push_back(0xFE);
            }
        }
        s.push_back(round % 3 == 0 ? 0x80 : 0xF7);
        s.insert(s.end(), {0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF6, 0x05});
    }
    return s;
}

TEST(midi_no_heap, a_long_parse_allocates_nothing) {
    // 64 records suffice only because the loop below keeps returning them, draining out at 32.
    const auto pool = make_midi_msg_pool(64, 256);
    const std::vector<std::uint8_t> stream = mixed_stream();
    std::vector<record_ptr> out;
    out.reserve(64);
    // The records of the stream fed in one piece, counted outside the window.
    std::size_t expected = 0;
    {
        // A reference parse of the whole stream, with its own pool large enough, gives the count
        // the chunked parse must match; it runs before the window so its allocations are not
        // counted.
        std::vector<record_ptr> whole;
        (void)make_midi_msg_parser(make_midi_msg_pool(20000, 256))
            ->parse(stream.data(), static_cast<int>(stream.size()), whole);
        expected = whole.size();
    }
    const auto parser = make_midi_msg_parser(pool);
    std::size_t records = 0;
    long seen = 0;
    {
        counting_window window;
        const int n = static_cast<int>(stream.size());
        // Chunk sizes run 1, 8, 15, ..., 64, 10, ... via step % 61 + 7, so messages are cut at
        // many points; the last chunk takes what is left.
        for (int pos = 0, step = 1; pos < n; pos += step, step = step % 61 + 7) {
            const int len = pos + step <= n ? step : n - pos;
            (void)parser->parse(stream.data() + pos, len, out);
            // Clearing out returns its records to the pool before it runs dry, and clear keeps the
            // reserved storage, so the vector itself does not allocate.
            if (out.size() >= 32) {
                records += out.size();
                out.clear();
            }
        }
        records += out.size();
        out.clear();
        seen = window.close();
    }
    // No allocation in the window, and the chunked parse yields as many records as the single one.
    EXPECT_EQ(seen, 0);
    EXPECT_GT(expected, 5000u);
    EXPECT_EQ(records, expected);
    EXPECT_EQ(pool->in_use(), 0);
}

TEST(midi_no_heap, handing_records_out_and_back_allocates_nothing) {
    // Exercises every return path inside the window: replacing a held record from its own pool, a
    // copied shared_ptr, the in-flight hold and release, replacing a record with one from another
    // pool, and plain resets.
    const auto pool = make_midi_msg_pool(8, 256);
    const auto other = make_midi_msg_pool(2, 64);
    std::vector<record_ptr> held(8);
    int failures = 0;
    long seen = 0;
    {
        counting_window window;
        for (int cycle = 0; cycle < 20000; ++cycle) {
            for (record_ptr& r : held) {
                failures += pool->allocate(r) != midi_result::ok; // replaces its own record
            }
            // copy outlives the resets below and is destroyed at the end of the cycle, so one
            // record goes back through a copy.
            record_ptr copy = held[static_cast<std::size_t>(cycle % 8)];
            held[0]->hold_in_flight(held[0]);
            held[0]->release_in_flight();
            // held[1]'s old record goes back to pool here, and the one from other returns to other
            // when held[1] is reset.
            failures += other->allocate(held[1]) != midi_result::ok; // back to the other pool
            held[1].reset();
            for (record_ptr& r : held) {
                r.reset();
            }
        }
        seen = window.close();
    }
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(pool->in_use(), 0);
    EXPECT_EQ(other->in_use(), 0);
}

} // namespace
