#pragma once

#include "emulated_box/emulated_box.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace box_test {

// Everything that reaches a box from the recorder's construction on, oldest
// first: the history the box itself does not keep, for tests that look at it.
// The box must outlive the recorder.
class recorder_t {
public:
    explicit recorder_t(emulated_box::box_t& box)
        : recorded(box), id(box.add_listener([this](const emulated_box::received_t& message) {
              {
                  std::lock_guard<std::mutex> lock(mutex);
                  items.push_back(message);
              }
              changed.notify_all();
          })) {}
    ~recorder_t() { recorded.remove_listener(id); }
    recorder_t(const recorder_t&) = delete;
    recorder_t& operator=(const recorder_t&) = delete;

    [[nodiscard]] std::vector<emulated_box::received_t> messages() const {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex);
        return items.size();
    }

    // Waits until a message recorded from position `from` on satisfies
    // `match`, including those recorded already. False when `timeout` passes
    // first. `match` runs with the recorder locked.
    [[nodiscard]] bool wait_for(const std::function<bool(const emulated_box::received_t&)>& match,
                                std::chrono::milliseconds timeout, std::size_t from = 0) const {
        std::unique_lock<std::mutex> lock(mutex);
        std::size_t next = from;
        return changed.wait_for(lock, timeout, [&] {
            for (; next < items.size(); ++next) {
                if (match(items[next])) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    emulated_box::box_t& recorded;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<emulated_box::received_t> items;
    emulated_box::box_t::listener_id_t id;
};

} // namespace box_test
