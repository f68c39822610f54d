#pragma once

#include "midi/midi_msg.h"
#include "midi/midi_output_dev.h"
#include "platform/mm_api.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

// A MIDI output port on the Windows Multimedia MIDI API. Short messages go
// out at once; a SysEx record goes out as a long message straight from its own
// buffer, and holds a reference to itself until the platform reports the send
// done, so the caller may drop its reference as soon as write() returns.
// Calls on one device must not overlap.
class win32_midi_output_dev_t : public midi_output_dev_t {
public:
    win32_midi_output_dev_t(std::uint32_t device_index, std::string name);
    // Resets and closes the port first if it is still open.
    ~win32_midi_output_dev_t() override;

    const std::string& name() const override;
    int open() override;
    int close() override;
    int start() override;
    int stop() override;
    int write(const boost::shared_ptr<midi_msg_t>& msg) override;

private:
    static void ZG_MM_CALLBACK callback(mm::HMIDIOUT handle, mm::UINT notification,
                                        mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                        mm::DWORD_PTR param2);
    int write_short(const midi_msg_t& msg);
    int write_long(const boost::shared_ptr<midi_msg_t>& msg);

    std::string name_;
    std::uint32_t device_index_;
    bool started_ = false;
    mm::HMIDIOUT handle_ = nullptr;
};

// A closed device for platform output port `index`, with an empty name; 0.
int make_win32_midi_output_dev(std::uint32_t index, boost::shared_ptr<midi_output_dev_t>& out);
