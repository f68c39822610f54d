/*
 * Runs a request/answer link over the two MIDI ports to the box. send builds an MSCP message with
 * a fresh id into a pooled record and writes it; await_answer polls take_answer, which drains the
 * input through the parser and keeps only the checked answer carrying that id. The input buffers,
 * the parser and the sends all draw on one pool, so records have to go back promptly. Until open
 * succeeds, send and await_answer do nothing useful, and a second close does nothing.
 */
#include "dialogue_check/box_link.h"

#include "control/mscp.h"
#include "midi/midi_result.h"

#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr int NodeHost = 0x00;
// How long to wait between two reads of an input port that had nothing.
constexpr std::chrono::milliseconds PollPause{1};

} // namespace

box_link_t::box_link_t()
    : pool(make_midi_msg_pool(PoolCount, PoolRecordSize)), parser(make_midi_msg_parser(pool)) {
    // Reserved up front so that reads of up to PoolCount records do not make these vectors grow
    // during a run.
    received.reserve(PoolCount);
    inbox.reserve(PoolCount);
}

box_link_t::~box_link_t() {
    close();
}

int box_link_t::open(boost::shared_ptr<midi_output_dev_t> to_box,
                     boost::shared_ptr<midi_input_dev_t> from_box) {
    // Each failure undoes the steps that already succeeded, in reverse order, before it returns
    // its step number.
    if (!to_box) {
        return 1;
    }
    if (to_box->open() != 0) {
        return 2;
    }
    if (to_box->start() != 0) {
        (void)to_box->close();
        return 3;
    }
    if (!from_box) {
        (void)to_box->stop();
        (void)to_box->close();
        return 4;
    }
    if (from_box->open(pool) != 0) {
        (void)to_box->stop();
        (void)to_box->close();
        return 5;
    }
    if (from_box->start() != 0) {
        (void)from_box->close();
        (void)to_box->stop();
        (void)to_box->close();
        return 6;
    }
    // The ports are stored only on full success, so a failed open leaves the link closed.
    output = std::move(to_box);
    input = std::move(from_box);
    return 0;
}

void box_link_t::close() {
    if (input) {
        // Records still held here are dropped before the input stops, so they go back to the pool.
        received.clear();
        inbox.clear();
        (void)input->stop();
        (void)input->close();
        input.reset();
    }
    if (output) {
        (void)output->stop();
        (void)output->close();
        output.reset();
    }
}

int box_link_t::send(int type, int node, std::uint32_t address, const std::string& payload,
                     std::uint32_t& id) {
    if (!output) {
        return midi_result::not_open;
    }
    // Ids start at 1 and come back to 0 after 2^32 - 1, since last_id is unsigned.
    id = ++last_id;
    std::uint8_t message[mscp_message_size];
    if (mscp_build(message, NodeHost, node, type, id, address, payload.data(),
                   static_cast<std::uint8_t>(payload.size())) != 0) {
        return midi_result::bytes_too_long;
    }
    boost::shared_ptr<midi_msg_t> record;
    // A non-zero result from the pool is returned as it is.
    if (const int empty = pool->allocate(record)) {
        return empty;
    }
    if (const int refused =
            record->set_bytes(message, mscp_message_size, midi_msg_t::kind_sysex, 0, 0)) {
        return refused;
    }
    // The record stays out of the pool until the platform is done with it.
    return output->write(record);
}

bool box_link_t::await_answer(std::uint32_t id, std::chrono::milliseconds timeout,
                              box_answer_t& answer) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // take_answer is tried before the deadline is checked, so even a zero timeout reads the input
    // once.
    for (;;) {
        if (take_answer(id, answer)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(PollPause);
    }
}

bool box_link_t::take_answer(std::uint32_t id, box_answer_t& answer) {
    if (!input) {
        return false;
    }
    (void)input->read(received);
    // Each raw record goes back to the pool as soon as it is parsed, as in
    // the control thread: a flood must not leave the parser without records.
    for (auto& raw : received) {
        (void)parser->parse(raw->data(), raw->length(), inbox);
        raw.reset();
    }
    received.clear();
    // Each call keeps only the first matching answer; later copies with the same id and every
    // message that fails a check or carries another id are counted as dropped.
    bool found = false;
    for (auto& message : inbox) {
        const std::uint8_t* data = message->data();
        const int size = message->length();
        if (!found && mscp_check_header(data, size) == 0 && mscp_check_message(data, size) == 0 &&
            mscp_get_id(data) == id) {
            answer.type = mscp_get_type(data);
            answer.id = id;
            answer.address = mscp_get_address(data);
            const auto* payload = reinterpret_cast<const char*>(mscp_get_payload(data, nullptr));
            answer.payload.assign(payload, mscp_get_length(data));
            found = true;
        } else {
            ++dropped;
        }
        // Each parsed message is released whether it was kept or not, so no pool record stays held
        // between calls.
        message.reset();
    }
    inbox.clear();
    return found;
}
