#include "midi/win32/win32_midi_output_dev.h"

#include "midi/midi_result.h"
#include "midi/win32/device_state.h"

#include <cstddef>
#include <new>
#include <utility>

namespace {

constexpr mm::UINT header_size = sizeof(mm::MIDIHDR);

// The record keeps the platform's header in its own storage, so a long send
// allocates nothing.
static_assert(sizeof(mm::MIDIHDR) <= midi_msg_t::send_header_capacity,
              "the long-message header does not fit in a record");
static_assert(alignof(mm::MIDIHDR) <= alignof(std::max_align_t),
              "the long-message header needs a stronger alignment than a record gives");

// The platform's answer to a send, as the device's code.
int send_result(mm::MMRESULT result) {
    switch (result) {
    case mm::MMSYSERR_NOERROR:
        return midi_result::ok;
    case mm::MIDIERR_NOTREADY:
        return midi_result::not_ready;
    default:
        return midi_result::message_refused;
    }
}

} // namespace

win32_midi_output_dev_t::win32_midi_output_dev_t(std::uint32_t device_index, std::string name)
    : name_(std::move(name)), device_index_(device_index) {}

win32_midi_output_dev_t::~win32_midi_output_dev_t() {
    (void)close();
}

const std::string& win32_midi_output_dev_t::name() const {
    return name_;
}

int win32_midi_output_dev_t::open() {
    if (handle_ != nullptr) {
        return midi_result::already_open;
    }
    mm::HMIDIOUT opened = nullptr;
    if (mm::midiOutOpen(&opened, device_index_, reinterpret_cast<mm::DWORD_PTR>(&callback),
                        reinterpret_cast<mm::DWORD_PTR>(this),
                        mm::CALLBACK_FUNCTION) != mm::MMSYSERR_NOERROR) {
        handle_ = nullptr;
        return midi_result::open_refused;
    }
    handle_ = opened;
    return midi_result::ok;
}

int win32_midi_output_dev_t::close() {
    if (handle_ == nullptr) {
        return midi_result::ok;
    }
    // The reset reports every pending long send done, which lets their
    // records go back to the pool.
    (void)mm::midiOutReset(handle_);
    (void)mm::midiOutClose(handle_);
    handle_ = nullptr;
    started_ = false;
    return midi_result::ok;
}

int win32_midi_output_dev_t::start() {
    if (const int refused = device_state::check_can_start(handle_ != nullptr, started_)) {
        return refused;
    }
    started_ = true;
    return midi_result::ok;
}

int win32_midi_output_dev_t::stop() {
    if (const int refused = device_state::check_started(handle_ != nullptr, started_)) {
        return refused;
    }
    started_ = false;
    return midi_result::ok;
}

int win32_midi_output_dev_t::write(const boost::shared_ptr<midi_msg_t>& msg) {
    if (const int refused = device_state::check_started(handle_ != nullptr, started_)) {
        return refused;
    }
    if (!msg) {
        return midi_result::message_refused;
    }
    if (msg->kind() != midi_msg_t::kind_sysex) {
        return write_short(*msg);
    }
    return write_long(msg);
}

// The first three buffer bytes whatever the length: the platform takes as many
// as the status byte calls for.
int win32_midi_output_dev_t::write_short(const midi_msg_t& msg) {
    const std::uint8_t* bytes = msg.data();
    const mm::DWORD word = static_cast<mm::DWORD>(bytes[0]) |
                           (static_cast<mm::DWORD>(bytes[1]) << 8) |
                           (static_cast<mm::DWORD>(bytes[2]) << 16);
    return send_result(mm::midiOutShortMsg(handle_, word));
}

int win32_midi_output_dev_t::write_long(const boost::shared_ptr<midi_msg_t>& msg) {
    if (msg->is_in_flight()) {
        // Its header is still queued with the platform; filling it again
        // would tear it out of the platform's hands.
        return midi_result::message_refused;
    }
    auto* header = new (msg->send_header()) mm::MIDIHDR{};
    header->lpData = reinterpret_cast<char*>(msg->data());
    header->dwBufferLength = static_cast<mm::DWORD>(msg->length());
    header->dwFlags = 0;
    header->dwUser = reinterpret_cast<mm::DWORD_PTR>(msg.get());
    if (mm::midiOutPrepareHeader(handle_, header, header_size) != mm::MMSYSERR_NOERROR) {
        return midi_result::message_refused;
    }
    // Set before the platform has the record, so the completion, which may
    // come before midiOutLongMsg returns, always finds it set.
    msg->hold_in_flight(msg);
    const int result = send_result(mm::midiOutLongMsg(handle_, header, header_size));
    if (result != midi_result::ok) {
        msg->release_in_flight(); // the caller still holds its own reference
    }
    return result;
}

void ZG_MM_CALLBACK win32_midi_output_dev_t::callback(mm::HMIDIOUT, mm::UINT notification,
                                                      mm::DWORD_PTR, mm::DWORD_PTR param1,
                                                      mm::DWORD_PTR) {
    if (notification != mm::MOM_DONE || param1 == 0) {
        return;
    }
    // The send is done: the record lets go of itself, and goes back to its
    // pool here if the caller has already dropped it. The header is not
    // unprepared; the next long send of this record prepares it afresh.
    auto* header = reinterpret_cast<mm::MIDIHDR*>(param1);
    reinterpret_cast<midi_msg_t*>(header->dwUser)->release_in_flight();
}

int make_win32_midi_output_dev(std::uint32_t index, boost::shared_ptr<midi_output_dev_t>& out) {
    out.reset(new win32_midi_output_dev_t(index, std::string()));
    return midi_result::ok;
}
