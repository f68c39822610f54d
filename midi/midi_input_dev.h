#pragma once

#include "midi_msg.h"
#include "midi_msg_pool.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

// A MIDI input port. Results: 0 or a midi_result code.
class midi_input_dev_t : boost::noncopyable {
public:
    virtual ~midi_input_dev_t() = default;
    virtual const std::string& name() const = 0;
    virtual int open(boost::shared_ptr<midi_msg_pool_t> pool) = 0;
    virtual int close() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    // Appends every record received since the last read, oldest first.
    virtual int read(std::vector<boost::shared_ptr<midi_msg_t>>& out) = 0;
};
