#pragma once

#include "control/mscp.h"
#include "emulated_box/behaviour.h"
#include "emulated_box/line.h"
#include "emulated_box/received.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace emulated_box {

// Node numbers: the program, the interface box, the microphone array.
constexpr int node_program = 0x00;
constexpr int node_box = 0x01;
constexpr int node_array = 0x0A;

// Parameter addresses the box knows.
constexpr std::uint32_t addr_box_status = 0x10004;
constexpr std::uint32_t addr_box_state = 0x11000;
constexpr std::uint32_t addr_array_presence = 0x30001;
constexpr std::uint32_t addr_array_setup = 0x4F706;
// 0x80000 plus a byte offset into the calibration record, up to 0x8FFFF.
constexpr std::uint32_t addr_calibration = 0x80000;
constexpr std::uint32_t addr_gain_table = 0x90000;
constexpr std::uint32_t addr_aux_table = 0x90001;

// The interface box with the microphone array behind it, as the program meets
// them: it takes the program's MSCP messages, answers each with the id of the
// message it answers, from the node it was sent to, to the program's node,
// and keeps what was written to the array. A behaviour makes it misbehave.
//
// Every operation may be called from any thread. Answers leave from inside
// receive(), or from the box's own thread when they are late.
//
// It keeps no history: counters, the last message of each kind and what was
// written, so that it runs for as long as anyone likes in constant memory.
//
// Lock order: `line_mutex` (held through all handling of one message and
// every send, so the line carries answers in the order they were made), then
// `listeners_mutex` (held while listeners run), then `mutex` (the state).
// The late-answer thread never holds more than one.
class box_t {
public:
    explicit box_t(behaviour_t behaviour = behaviour_t{});
    // Late answers not yet sent are dropped.
    ~box_t();
    box_t(const box_t&) = delete;
    box_t& operator=(const box_t&) = delete;

    // Where answers go; null: nowhere. When it returns, nothing is being sent
    // to the line it replaced.
    void connect(line_t* to);

    // One message from the program: a short message or one whole long message.
    // Any bytes are taken; what is not a valid MSCP message is logged and not
    // answered.
    void receive(const std::uint8_t* data, std::size_t size);

    // Puts bytes on the line now, as they are: an unsolicited message, noise.
    void inject(const std::uint8_t* data, std::size_t size);

    [[nodiscard]] behaviour_t behaviour() const;
    // Takes effect from the next message; late answers already made still go.
    void set_behaviour(const behaviour_t& next);

    // The codes last written to the gain table and to the auxiliary table
    // (32 each), empty while none was written.
    [[nodiscard]] std::vector<int> gain_table() const;
    [[nodiscard]] std::vector<int> aux_table() const;
    // The array set-up value last written.
    [[nodiscard]] std::optional<std::uint32_t> setup_value() const;

    // How many messages reached the box, valid or not.
    [[nodiscard]] std::size_t received_count() const;
    // The last message of a kind that reached the box: kind 1 to 6 the MSCP
    // type ("RQ" to "AL"), kind 0 anything that was no valid MSCP message.
    // Empty while none came, or for a kind outside 0 to 6. The box keeps no
    // more history than this: whoever needs it all records it with a listener.
    [[nodiscard]] std::optional<received_t> last_received(int kind) const;
    // Waits until `count` messages have reached the box in all. False when
    // `timeout` passes first.
    [[nodiscard]] bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const;
    // Answers given so far (noise not counted): sent, or handed to the box's
    // thread for sending.
    [[nodiscard]] std::size_t answers_given() const;

    // Called once per message that reached the box, after the box has taken
    // it, in arrival order, on the thread that called receive(). It may read
    // the box but must not call receive(), inject() or connect(), nor change
    // the listeners.
    using listener_t = std::function<void(const received_t&)>;
    // The box's own listener, replaced by each call; null: none.
    void set_listener(listener_t to_call);
    // Further listeners, called after the box's own in the order they were
    // added, until removed. Once remove_listener() has returned, the listener
    // is not running and is never called again.
    using listener_id_t = std::size_t;
    [[nodiscard]] listener_id_t add_listener(listener_t to_call);
    void remove_listener(listener_id_t id);

private:
    using steady = std::chrono::steady_clock;
    using burst_t = std::vector<std::vector<std::uint8_t>>;

    [[nodiscard]] burst_t take(const received_t& message, steady::time_point now);
    [[nodiscard]] bool hung(steady::time_point now) const;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> answer_to(const received_t& message);
    void send_burst(const burst_t& burst);
    void run_late_answers();

    mutable std::mutex line_mutex;
    line_t* line = nullptr;

    std::mutex listeners_mutex;
    listener_t own_listener;
    std::vector<std::pair<listener_id_t, listener_t>> listeners;
    listener_id_t last_listener_id = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::condition_variable late_due;
    behaviour_t settings;
    std::vector<int> gains;
    std::vector<int> aux;
    std::optional<std::uint32_t> setup;
    std::size_t messages_received = 0;
    // Indexed by kind: 0 no valid MSCP message, 1 to 6 the MSCP type.
    std::array<std::optional<received_t>, mscp_type_al + 1> last_of_kind;
    std::size_t messages_taken = 0;
    std::optional<steady::time_point> first_message_at;
    std::size_t answers_made = 0;
    std::size_t answers_out = 0;
    // Ordered by due time; a multimap keeps equal times in insertion order.
    std::multimap<steady::time_point, burst_t> late;
    bool stopping = false;
    std::thread late_sender;
};

} // namespace emulated_box
