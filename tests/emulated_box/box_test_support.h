/*
 * Helpers shared by the emulated-box tests. They build MSCP messages the way the program sends
 * them, decode and summarise what the box answers, and provide a line that records every send
 * under a mutex. The tests build messages with message, request or change, hand them to the box,
 * then read capture_line_t::sent() through read_answer or summaries(). wait_for_count lets a test
 * on another thread wait until enough sends have arrived, for up to patience. After close(), sends
 * are still stored, but they set a flag the test can check.
 */
#pragma once

#include "control/mscp.h"
#include "emulated_box/line.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace box_test {

using bytes_t = std::vector<std::uint8_t>;

// The longest any test waits for something that should come at once.
constexpr std::chrono::seconds patience{10};

// An MSCP message as the program would send it.
inline bytes_t message(int type, int node, std::uint32_t id, std::uint32_t address,
                       const std::string& payload = "") {
    bytes_t bytes(mscp_message_size);
    // The payload length is cast to uint8_t, so 256 characters would wrap to 0. Any build failure,
    // such as a length over 64 or an unknown type, returns an empty vector.
    const int result = mscp_build(bytes.data(), 0x00, node, type, id, address, payload.data(),
                                  static_cast<std::uint8_t>(payload.size()));
    return result == 0 ? bytes : bytes_t{};
}

// By default, requests go to node 0x01 and changes go to node 0x0A.
inline bytes_t request(std::uint32_t address, std::uint32_t id, int node = 0x01) {
    return message(mscp_type_rq, node, id, address);
}

inline bytes_t change(std::uint32_t address, std::uint32_t id, const std::string& payload,
                      int node = 0x0A) {
    return message(mscp_type_ch, node, id, address, payload);
}

inline std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// An answer as the program would read it.
struct answer_t {
    bool valid = false;
    int type = 0;
    // Source and destination stay at -1, outside the 0 to 255 a hex pair can give, until a valid
    // message is decoded.
    int source = -1;
    int destination = -1;
    std::uint32_t id = 0;
    std::uint32_t address = 0;
    std::string payload;
};

inline answer_t read_answer(const bytes_t& bytes) {
    answer_t answer;
    const int size = static_cast<int>(bytes.size());
    // Anything that is not exactly mscp_message_size bytes and does not pass both checks is
    // returned with valid false and no fields read.
    if (size != mscp_message_size || mscp_check_header(bytes.data(), size) != 0 ||
        mscp_check_message(bytes.data(), size) != 0) {
        return answer;
    }
    answer.valid = true;
    answer.type = mscp_get_type(bytes.data());
    answer.source = mscp_get_hex2(bytes.data() + 9);
    answer.destination = mscp_get_hex2(bytes.data() + 12);
    answer.id = mscp_get_id(bytes.data());
    answer.address = mscp_get_address(bytes.data());
    const std::uint8_t* payload = mscp_get_payload(bytes.data(), nullptr);
    // The payload is copied by the encoded length, not up to a zero byte, so the 64-byte area's
    // padding is left out.
    answer.payload.assign(payload, payload + mscp_get_length(bytes.data()));
    return answer;
}

inline std::string command_of(int type) {
    static const char* const codes[] = {"??", "RQ", "RS", "CH", "CF", "ER", "AL"};
    return type >= 0 && type <= 6 ? codes[type] : "??";
}

// "4 RS 00000001": id, command and a payload up to 8 characters, a longer one
// as its length ("4 RS <64 chars>"); "raw" for anything that is not MSCP.
inline std::string summary(const bytes_t& bytes) {
    const answer_t answer = read_answer(bytes);
    if (!answer.valid) {
        return "raw";
    }
    std::string text = std::to_string(answer.id) + " " + command_of(answer.type);
    if (answer.payload.size() <= 8) {
        return answer.payload.empty() ? text : text + " " + answer.payload;
    }
    return text + " <" + std::to_string(answer.payload.size()) + " chars>";
}

// Collects what the box puts on the line, from any thread.
class capture_line_t : public emulated_box::line_t {
public:
    void send(const std::uint8_t* data, std::size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A send after close() is still stored, but it sets sent_after_close so that
            // was_sent_after_close() reports it.
            if (closed) {
                sent_after_close = true;
            }
            items.emplace_back(data, data + size);
        }
        changed.notify_all();
    }

    std::vector<bytes_t> sent() const {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }

    std::vector<std::string> summaries() const {
        std::vector<std::string> texts;
        for (const bytes_t& bytes : sent()) {
            texts.push_back(summary(bytes));
        }
        return texts;
    }

    bool wait_for_count(std::size_t count) const {
        std::unique_lock<std::mutex> lock(mutex);
        // Counts every send since construction, not just those after the call. It returns false if
        // fewer than count arrive within patience.
        return changed.wait_for(lock, patience, [&] { return items.size() >= count; });
    }

    // From now on every send is a fault.
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }

    bool was_sent_after_close() const {
        std::lock_guard<std::mutex> lock(mutex);
        return sent_after_close;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<bytes_t> items;
    bool closed = false;
    bool sent_after_close = false;
};

} // namespace box_test
