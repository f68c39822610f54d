#pragma once

#include "midi_msg.h"
#include "midi_msg_pool.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

// Turns raw MIDI bytes, handed over in pieces of any size, into complete
// messages, one pooled record each. Used by one thread only.
class midi_msg_parser_t : boost::noncopyable {
public:
    // Appends a record to `out` for every message completed; always 0.
    int parse(const std::uint8_t* data, int len, std::vector<boost::shared_ptr<midi_msg_t>>& out);
};

boost::shared_ptr<midi_msg_parser_t> make_midi_msg_parser(boost::shared_ptr<midi_msg_pool_t> pool);
