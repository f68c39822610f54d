#pragma once

#include "midi/midi_input_dev.h"
#include "midi/midi_msg.h"
#include "midi/midi_msg_parser.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_output_dev.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One answer from the box, read through the parser and both MSCP checks.
struct box_answer_t {
    int type = 0;
    std::uint32_t id = 0;
    std::uint32_t address = 0;
    std::string payload;
};

// The box's two ports, opened and used as the control thread uses them: a
// pool of 64 records of 256 bytes that serves the input's receive buffers,
// the parser and the sends; long sends straight from pooled records; closing
// by stop, reset, unprepare and close (inside the devices). No Qt, so that
// the Windows build can run it on the system's own MIDI services.
class box_link_t : boost::noncopyable {
public:
    static constexpr int PoolCount = 64;
    static constexpr int PoolRecordSize = 256;

    box_link_t();
    ~box_link_t();

    // Opens and starts the two listed ports the box was found at (null: not
    // found). 0, or the step that failed as the control thread numbers them:
    // 1 no output port, 2 it did not open, 3 it did not start, 4 no input
    // port, 5 it did not open, 6 it did not start; nothing is left open then.
    [[nodiscard]] int open(boost::shared_ptr<midi_output_dev_t> to_box,
                           boost::shared_ptr<midi_input_dev_t> from_box);
    void close();

    // Sends one MSCP message with the next id; 0 or a midi_result code.
    [[nodiscard]] int send(int type, int node, std::uint32_t address, const std::string& payload,
                           std::uint32_t& id);

    // Waits for the answer carrying `id`. Everything else that arrives
    // meanwhile is counted and dropped. False when `timeout` passes first.
    [[nodiscard]] bool await_answer(std::uint32_t id, std::chrono::milliseconds timeout,
                                    box_answer_t& answer);

    [[nodiscard]] int records_in_use() const { return pool->in_use(); }
    // Complete MIDI messages that were not an MSCP answer we waited for.
    [[nodiscard]] long others_dropped() const { return dropped; }

private:
    [[nodiscard]] bool take_answer(std::uint32_t id, box_answer_t& answer);

    boost::shared_ptr<midi_msg_pool_t> pool;
    boost::shared_ptr<midi_msg_parser_t> parser;
    boost::shared_ptr<midi_input_dev_t> input;
    boost::shared_ptr<midi_output_dev_t> output;
    std::vector<boost::shared_ptr<midi_msg_t>> received;
    std::vector<boost::shared_ptr<midi_msg_t>> inbox;
    std::uint32_t last_id = 0;
    long dropped = 0;
};
