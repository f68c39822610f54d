#pragma once

#include "midi_msg.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

// A MIDI output port. Results: 0 or a midi_result code.
class midi_output_dev_t : boost::noncopyable {
public:
    virtual ~midi_output_dev_t() = default;
    virtual const std::string& name() const = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int write(const boost::shared_ptr<midi_msg_t>& msg) = 0;
};
