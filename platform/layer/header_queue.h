#pragma once

#include "platform/mm_api.h"

#include <cstddef>

namespace mm_layer_detail {

// A first-in first-out list of headers linked through their lpNext field, the
// field the platform reserves for itself; adding and taking never allocate.
class header_queue_t {
public:
    bool empty() const { return head == nullptr; }
    mm::MIDIHDR* front() const { return head; }
    std::size_t size() const { return count; }

    void push(mm::MIDIHDR* header) {
        header->lpNext = nullptr;
        if (tail != nullptr) {
            tail->lpNext = header;
        } else {
            head = header;
        }
        tail = header;
        ++count;
    }

    // The first header, no longer queued and marked done.
    mm::MIDIHDR* pop_done() {
        mm::MIDIHDR* header = head;
        head = header->lpNext;
        if (head == nullptr) {
            tail = nullptr;
        }
        --count;
        header->lpNext = nullptr;
        header->dwFlags = (header->dwFlags & ~mm::MHDR_INQUEUE) | mm::MHDR_DONE;
        return header;
    }

    bool contains(const mm::MIDIHDR* header) const {
        for (const mm::MIDIHDR* h = head; h != nullptr; h = h->lpNext) {
            if (h == header) {
                return true;
            }
        }
        return false;
    }

private:
    mm::MIDIHDR* head = nullptr;
    mm::MIDIHDR* tail = nullptr;
    std::size_t count = 0;
};

} // namespace mm_layer_detail
