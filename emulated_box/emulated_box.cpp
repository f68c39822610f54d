/*
 * Emulates the box: each byte run is decoded, then under `mutex` take() counts it, checks whether
 * the box hangs, lets answer_to() keep any write and build the answer, applies answer dropping and
 * surrounds the answer with the configured noise as one burst. receive() sends that burst at once
 * while still holding `line_mutex`, or files it by due time for run_late_answers(), a thread
 * started with the first delayed answer and stopped by the destructor. Listeners then see the
 * decoded message while `line_mutex` is still held.
 */
#include "emulated_box/emulated_box.h"

#include "control/mscp.h"
#include "emulated_box/line_noise.h"

#include <algorithm>
#include <utility>

namespace emulated_box {

namespace {

// Positions the box reads beyond what the codec's readers give.
constexpr int source_at = 9;
constexpr int destination_at = 12;
constexpr int trailer_at = 103;

constexpr char command_codes[][3] = {"", "RQ", "RS", "CH", "CF", "ER", "AL"};

// A calibration read splits its address: the high 16 bits must equal addr_calibration and the low
// 16 bits are the byte offset, so 0x80020 reads from record byte 32.
constexpr std::uint32_t calibration_mask = 0xFFFF0000;
constexpr std::uint32_t offset_mask = 0x0000FFFF;
// One piece fills the 64-character payload at most.
constexpr int max_piece_bytes = mscp_max_payload / 2;
constexpr std::size_t table_codes = 32;
constexpr std::size_t value_digits = 8;
constexpr char hex_digits[] = "0123456789ABCDEF";

// Anything other than one message of exactly mscp_message_size bytes that passes both codec checks
// comes back with valid false; its bytes are still kept unless the input was null or empty, so
// listeners and last_received(0) can show them.
received_t decode(const std::uint8_t* data, std::size_t size) {
    received_t message;
    if (data == nullptr || size == 0) {
        return message;
    }
    message.bytes.assign(data, data + size);
    // The box takes exactly one MSCP message per long message, no more bytes.
    if (size != static_cast<std::size_t>(mscp_message_size)) {
        return message;
    }
    if (mscp_check_header(data, mscp_message_size) != 0 ||
        mscp_check_message(data, mscp_message_size) != 0) {
        return message;
    }
    message.valid = true;
    message.type = mscp_get_type(data);
    message.command = command_codes[message.type];
    message.source = mscp_get_hex2(data + source_at);
    message.destination = mscp_get_hex2(data + destination_at);
    message.id = mscp_get_id(data);
    message.address = mscp_get_address(data);
    const std::uint8_t* payload = mscp_get_payload(data, nullptr);
    message.payload.assign(payload, payload + mscp_get_length(data));
    return message;
}

// Addresses that reach the array rather than the box; with array_present 0 these are refused in
// answer_to().
bool is_array_address(std::uint32_t address) {
    return address == addr_array_setup || address == addr_gain_table || address == addr_aux_table ||
           (address & calibration_mask) == addr_calibration;
}

bool all_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return mscp_hex_value(static_cast<std::uint8_t>(c)) >= 0; });
}

const std::uint8_t* as_bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string hex8(std::uint32_t value) {
    std::string text(value_digits, '0');
    mscp_put_hex8(reinterpret_cast<std::uint8_t*>(&text[0]), value);
    return text;
}

// A table write carries exactly 32 codes of two digits each.
std::optional<std::vector<int>> table_codes_of(const std::string& payload) {
    // Needs exactly 64 hex characters, e.g. 63 characters or one 'G' gives nullopt, which
    // answer_to() turns into an "ER" answer and leaves the stored table unchanged.
    if (payload.size() != 2 * table_codes || !all_hex(payload)) {
        return std::nullopt;
    }
    std::vector<int> codes;
    codes.reserve(table_codes);
    for (std::size_t i = 0; i < payload.size(); i += 2) {
        codes.push_back(mscp_get_hex2(as_bytes(payload) + i));
    }
    return codes;
}

// A set-up write must be exactly 8 hex digits; anything else gives nullopt and an "ER" answer.
std::optional<std::uint32_t> value_of(const std::string& payload) {
    if (payload.size() != value_digits || !all_hex(payload)) {
        return std::nullopt;
    }
    return mscp_get_hex8(as_bytes(payload));
}

// Returns up to piece_bytes record bytes from the offset as hex text. Example with the 84-byte
// default record: offset 64 and 32-byte pieces give bytes 64 to 83, 40 characters, or 39 with
// odd_pieces; an offset at or past the end gives an empty piece.
std::string calibration_piece(const behaviour_t& settings, std::uint32_t offset) {
    const std::vector<std::uint8_t>& record = settings.calibration;
    const std::size_t piece =
        static_cast<std::size_t>(std::clamp(settings.piece_bytes, 0, max_piece_bytes));
    const std::size_t begin = std::min(static_cast<std::size_t>(offset), record.size());
    const std::size_t end = std::min(begin + piece, record.size());
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        text.push_back(hex_digits[record[i] >> 4]);
        text.push_back(hex_digits[record[i] & 0xF]);
    }
    if (settings.odd_pieces && !text.empty()) {
        text.pop_back();
    }
    return text;
}

} // namespace

box_t::box_t(behaviour_t behaviour) : settings(std::move(behaviour)) {}

// Setting `stopping` under `mutex` and then waking the thread ends either of its waits; entries
// still in `late` are destroyed with the box unsent.
box_t::~box_t() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    late_due.notify_all();
    if (late_sender.joinable()) {
        late_sender.join();
    }
}

// Because every send holds `line_mutex`, taking it here waits for any send in progress, so the old
// line is idle once this returns.
void box_t::connect(line_t* to) {
    std::lock_guard<std::mutex> line_lock(line_mutex);
    line = to;
}

void box_t::receive(const std::uint8_t* data, std::size_t size) {
    // Decoding needs no lock, so it runs before any is taken.
    const received_t message = decode(data, size);

    // Held through taking and sending so that answers made in order reach the line in that order.
    std::lock_guard<std::mutex> line_lock(line_mutex);
    burst_t burst;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const steady::time_point now = steady::now();
        burst = take(message, now);
        // A delayed burst goes to the late map and the local one is cleared, since a moved-from
        // vector need not be empty and send_burst() must then send nothing.
        if (!burst.empty() && settings.answer_delay.count() > 0) {
            if (!late_sender.joinable()) {
                late_sender = std::thread(&box_t::run_late_answers, this);
            }
            late.emplace(now + settings.answer_delay, std::move(burst));
            burst.clear();
            late_due.notify_one();
        }
        // Every byte run counts here, valid or not; take() keeps its own count of valid MSCP
        // messages only.
        ++messages_received;
        // Assigning over the previous one reuses its buffers.
        last_of_kind[static_cast<std::size_t>(message.valid ? message.type : 0)] = message;
    }
    // Wakes wait_for_count() callers after the count has changed.
    arrived.notify_all();
    send_burst(burst);

    // Listeners run with `line_mutex` still held, so a listener that called receive(), inject() or
    // connect() would lock it again on the same thread.
    std::lock_guard<std::mutex> listeners_lock(listeners_mutex);
    if (own_listener) {
        own_listener(message);
    }
    for (const auto& entry : listeners) {
        if (entry.second) {
            entry.second(message);
        }
    }
}

void box_t::inject(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> line_lock(line_mutex);
    // Goes straight to the line, skipping take(), so injected bytes are neither counted nor
    // answered.
    if (line != nullptr && data != nullptr && size != 0) {
        line->send(data, size);
    }
}

behaviour_t box_t::behaviour() const {
    std::lock_guard<std::mutex> lock(mutex);
    return settings;
}

void box_t::set_behaviour(const behaviour_t& next) {
    std::lock_guard<std::mutex> lock(mutex);
    settings = next;
}

std::vector<int> box_t::gain_table() const {
    std::lock_guard<std::mutex> lock(mutex);
    return gains;
}

std::vector<int> box_t::aux_table() const {
    std::lock_guard<std::mutex> lock(mutex);
    return aux;
}

std::optional<std::uint32_t> box_t::setup_value() const {
    std::lock_guard<std::mutex> lock(mutex);
    return setup;
}

std::size_t box_t::received_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages_received;
}

std::optional<received_t> box_t::last_received(int kind) const {
    // The bounds check needs no lock because the array's size is fixed.
    if (kind < 0 || kind >= static_cast<int>(last_of_kind.size())) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return last_of_kind[static_cast<std::size_t>(kind)];
}

bool box_t::wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate guards against spurious wake-ups; on timeout the result is the predicate's
    // last value.
    return arrived.wait_for(lock, timeout, [&] { return messages_received >= count; });
}

std::size_t box_t::answers_given() const {
    std::lock_guard<std::mutex> lock(mutex);
    return answers_out;
}

void box_t::set_listener(listener_t to_call) {
    std::lock_guard<std::mutex> lock(listeners_mutex);
    own_listener = std::move(to_call);
}

box_t::listener_id_t box_t::add_listener(listener_t to_call) {
    std::lock_guard<std::mutex> lock(listeners_mutex);
    // Ids start at 1 and each call adds one.
    listeners.emplace_back(++last_listener_id, std::move(to_call));
    return last_listener_id;
}

void box_t::remove_listener(listener_id_t id) {
    std::lock_guard<std::mutex> lock(listeners_mutex);
    // An unknown id removes nothing; holding `listeners_mutex` here waits for any listener call in
    // receive() to finish.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    listeners.end());
}

// With `mutex` held: counts the message, keeps what it writes and makes the
// noise and answer that go back, unless the box hangs or loses the answer.
box_t::burst_t box_t::take(const received_t& message, steady::time_point now) {
    // Invalid messages neither count toward the hang limits nor start its timer.
    if (!message.valid) {
        return {};
    }
    ++messages_taken;
    // Set before the hang check so that the first valid message starts the time limit.
    if (!first_message_at) {
        first_message_at = now;
    }
    if (hung(now)) {
        return {};
    }
    std::optional<std::vector<std::uint8_t>> answer = answer_to(message);
    if (!answer) {
        return {};
    }
    // Counts answers before dropping, so drop_every 3 loses the 3rd, 6th, 9th answer; hung or
    // unanswered messages do not advance it.
    ++answers_made;
    const int drop_every = settings.drop_every;
    if (drop_every > 0 && answers_made % static_cast<std::size_t>(drop_every) == 0) {
        return {};
    }
    ++answers_out;

    burst_t burst;
    const line_noise_t& noise = settings.noise;
    // Noise goes out in this order ahead of the answer itself.
    if (noise.foreign_sysex) {
        for (std::vector<std::uint8_t>& bytes : foreign_sysex_messages()) {
            burst.push_back(std::move(bytes));
        }
    }
    if (noise.short_messages) {
        for (std::vector<std::uint8_t>& bytes : short_messages()) {
            burst.push_back(std::move(bytes));
        }
    }
    if (noise.garbage) {
        burst.push_back(garbage_bytes());
    }
    if (noise.damaged_copy) {
        std::vector<std::uint8_t> damaged = *answer;
        // A copy of the answer with the trailer byte set, sent before the real answer.
        damaged.at(trailer_at) = 0x01;
        burst.push_back(std::move(damaged));
    }
    burst.push_back(noise.realtime_inside ? with_realtime_inside(*answer) : std::move(*answer));
    return burst;
}

bool box_t::hung(steady::time_point now) const {
    // messages_taken is raised before this check, so with a limit of 2 the first two messages are
    // answered and the third finds 3 > 2; a limit of 0 answers none.
    if (settings.silent_after_messages && messages_taken > *settings.silent_after_messages) {
        return true;
    }
    // first_message_at is already set by take(); a zero duration makes this true for the very
    // first message.
    return settings.silent_after_time && now - *first_message_at >= *settings.silent_after_time;
}

// With `mutex` held: applies a write and builds the answer; none to messages
// that ask nothing ("RS", "CF", "ER", "AL" from the program).
std::optional<std::vector<std::uint8_t>> box_t::answer_to(const received_t& message) {
    const std::uint32_t address = message.address;
    // With no array, reads and writes to array addresses skip both branches below and leave type
    // "ER" with an empty payload.
    const bool array_gone = settings.array_present == 0 && is_array_address(address);
    int type = mscp_type_er;
    std::string payload;

    if (message.type == mscp_type_rq && !array_gone) {
        type = mscp_type_rs;
        if (address == addr_box_status) {
            payload = hex8(settings.box_status);
        } else if (address == addr_box_state) {
            payload = hex8(settings.box_state);
        } else if (address == addr_array_presence) {
            payload = hex8(settings.array_present);
        } else if ((address & calibration_mask) == addr_calibration) {
            payload = calibration_piece(settings, address & offset_mask);
        } else {
            // A read of an address the box does not know is answered with "ER".
            type = mscp_type_er;
        }
    } else if (message.type == mscp_type_ch && !array_gone) {
        type = mscp_type_cf;
        if (address == addr_gain_table || address == addr_aux_table) {
            std::optional<std::vector<int>> codes = table_codes_of(message.payload);
            if (!codes) {
                type = mscp_type_er;
            } else if (address == addr_gain_table) {
                // A table is replaced only by a complete valid write.
                gains = std::move(*codes);
            } else {
                aux = std::move(*codes);
            }
        } else if (address == addr_array_setup) {
            const std::optional<std::uint32_t> value = value_of(message.payload);
            if (value) {
                setup = value;
            } else {
                type = mscp_type_er;
            }
        } else {
            type = mscp_type_er;
        }
    } else if (message.type != mscp_type_rq && message.type != mscp_type_ch) {
        return std::nullopt;
    }

    // The override applies after the write was kept, so a write answered with another type still
    // changes the stored values.
    if (settings.answer_type) {
        type = *settings.answer_type;
    }
    std::vector<std::uint8_t> answer(static_cast<std::size_t>(mscp_message_size));
    // The answer comes from the node the message was addressed to, goes to node_program and
    // carries the message's id; when mscp_build fails there is no answer and take() counts none.
    if (mscp_build(answer.data(), message.destination, node_program, type, message.id, address,
                   payload.data(), static_cast<std::uint8_t>(payload.size())) != 0) {
        return std::nullopt;
    }
    return answer;
}

// With `line_mutex` held.
void box_t::send_burst(const burst_t& burst) {
    // With no line the burst is discarded, although take() has already counted the answer as
    // given.
    if (line == nullptr) {
        return;
    }
    for (const std::vector<std::uint8_t>& bytes : burst) {
        line->send(bytes.data(), bytes.size());
    }
}

void box_t::run_late_answers() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // Sleeps until receive() files a burst or the destructor sets `stopping`.
        if (late.empty()) {
            late_due.wait(lock);
            continue;
        }
        // The first entry is the earliest due; entries with equal times stay in filing order.
        const steady::time_point due = late.begin()->first;
        if (steady::now() < due) {
            (void)late_due.wait_until(lock, due);
            continue;
        }
        const burst_t burst = std::move(late.begin()->second);
        late.erase(late.begin());
        // Never both locks here: receive() takes the line first.
        lock.unlock();
        {
            std::lock_guard<std::mutex> line_lock(line_mutex);
            send_burst(burst);
        }
        // Retaken before the loop checks `stopping` and `late` again.
        lock.lock();
    }
}

} // namespace emulated_box
