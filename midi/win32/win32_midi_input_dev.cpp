#include "midi/win32/win32_midi_input_dev.h"

#include "midi/midi_result.h"
#include "midi/win32/device_state.h"

#include <utility>

namespace {

constexpr mm::UINT header_size = sizeof(mm::MIDIHDR);

// The platform's answer, or the device's code for its refusal.
int input_result(mm::MMRESULT result, int refusal) {
    return result == mm::MMSYSERR_NOERROR ? midi_result::ok : refusal;
}

// Closing tries again when a buffer came back to the platform between the
// reset and the close (a callback already under way when closing began).
constexpr int close_attempts = 3;

} // namespace

win32_midi_input_dev_t::win32_midi_input_dev_t(std::uint32_t device_index, std::string name)
    : name_(std::move(name)), device_index_(device_index) {}

win32_midi_input_dev_t::~win32_midi_input_dev_t() {
    (void)close();
}

const std::string& win32_midi_input_dev_t::name() const {
    return name_;
}

int win32_midi_input_dev_t::open(boost::shared_ptr<midi_msg_pool_t> pool) {
    if (handle_ != nullptr) {
        return midi_result::already_open;
    }
    if (!pool) {
        return midi_result::open_refused; // nothing to receive into
    }
    mm::HMIDIIN opened = nullptr;
    const mm::MMRESULT result =
        mm::midiInOpen(&opened, device_index_, reinterpret_cast<mm::DWORD_PTR>(&callback),
                       reinterpret_cast<mm::DWORD_PTR>(this), mm::CALLBACK_FUNCTION);
    if (result != mm::MMSYSERR_NOERROR) {
        handle_ = nullptr;
        return input_result(result, midi_result::open_refused);
    }
    handle_ = opened;
    pool_ = std::move(pool);
    // The queue never holds more records than the pool has, so the callback
    // never makes it grow.
    queue_.reserve(static_cast<std::size_t>(pool_->count()));
    const auto size = static_cast<std::size_t>(pool_->message_size());
    for (int i = 0; i < pool_->count(); ++i) {
        auto buffer = std::make_unique<receive_buffer_t>();
        buffer->data = std::make_unique<char[]>(size);
        buffer->header.lpData = buffer->data.get();
        buffer->header.dwBufferLength = static_cast<mm::DWORD>(size);
        buffer->header.dwFlags = 0;
        receive_buffers_.push_back(std::move(buffer));
        mm::MIDIHDR& header = receive_buffers_.back()->header;
        // A buffer the platform refuses is only one buffer fewer.
        (void)mm::midiInPrepareHeader(handle_, &header, header_size);
        (void)mm::midiInAddBuffer(handle_, &header, header_size);
    }
    return midi_result::ok;
}

int win32_midi_input_dev_t::close() {
    if (handle_ == nullptr) {
        return midi_result::ok;
    }
    closing_ = true;
    if (started_) {
        (void)stop();
    }
    bool closed = false;
    for (int attempt = 0; attempt < close_attempts && !closed; ++attempt) {
        // The reset hands every buffer back through the callback, which
        // leaves them alone while closing: the platform keeps none.
        (void)mm::midiInReset(handle_);
        for (const auto& buffer : receive_buffers_) {
            (void)mm::midiInUnprepareHeader(handle_, &buffer->header, header_size);
        }
        closed = mm::midiInClose(handle_) == mm::MMSYSERR_NOERROR;
    }
    if (!closed) {
        // The platform still owns a buffer and may write into it: leaking the
        // buffers is the only safe thing left.
        for (auto& buffer : receive_buffers_) {
            (void)buffer->data.release();
            (void)buffer.release();
        }
    }
    receive_buffers_.clear();
    // The callback can no longer run. The records go back to their pool
    // outside the queue lock.
    std::vector<boost::shared_ptr<midi_msg_t>> dropped;
    {
        std::lock_guard<std::mutex> held(lock_);
        dropped.swap(queue_);
    }
    dropped.clear();
    handle_ = nullptr;
    started_ = false;
    closing_ = false;
    return midi_result::ok;
}

int win32_midi_input_dev_t::start() {
    if (const int refused = device_state::check_can_start(handle_ != nullptr, started_)) {
        return refused;
    }
    const int result = input_result(mm::midiInStart(handle_), midi_result::start_refused);
    started_ = result == midi_result::ok;
    return result;
}

int win32_midi_input_dev_t::stop() {
    if (const int refused = device_state::check_started(handle_ != nullptr, started_)) {
        return refused;
    }
    (void)mm::midiInStop(handle_);
    started_ = false;
    return midi_result::ok;
}

int win32_midi_input_dev_t::read(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (const int refused = device_state::check_started(handle_ != nullptr, started_)) {
        return refused;
    }
    // Moved, not copied: the queue's emptied pointers drop no record here.
    std::lock_guard<std::mutex> held(lock_);
    for (auto& record : queue_) {
        out.push_back(std::move(record));
    }
    queue_.clear();
    return midi_result::ok;
}

void ZG_MM_CALLBACK win32_midi_input_dev_t::callback(mm::HMIDIIN handle, mm::UINT notification,
                                                     mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                                     mm::DWORD_PTR) {
    auto* self = reinterpret_cast<win32_midi_input_dev_t*>(instance);
    switch (notification) {
    case mm::MIM_DATA:
        self->on_short(param1);
        break;
    case mm::MIM_LONGDATA:
        self->on_long_data(handle, reinterpret_cast<mm::MIDIHDR*>(param1));
        break;
    case mm::MIM_LONGERROR:
        self->on_long_error(handle, reinterpret_cast<mm::MIDIHDR*>(param1));
        break;
    default: // open, close, and bytes that make no message
        break;
    }
}

void win32_midi_input_dev_t::on_short(mm::DWORD_PTR packed) {
    boost::shared_ptr<midi_msg_t> record;
    if (pool_->allocate(record) != midi_result::ok) {
        return; // no free record: the message is lost
    }
    // A message set_short rejects stays queued as an empty record, which the
    // parser passes over.
    (void)record->set_short(static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                            static_cast<int>((packed >> 16) & 0xFF), 0, 0);
    enqueue(record);
}

void win32_midi_input_dev_t::on_long_data(mm::HMIDIIN handle, mm::MIDIHDR* header) {
    // An empty buffer comes back only from a reset; while closing, even a
    // half-filled one stays off the platform so that the close can succeed.
    if (closing_ || header->dwBytesRecorded == 0) {
        return;
    }
    boost::shared_ptr<midi_msg_t> record;
    if (pool_->allocate(record) == midi_result::ok &&
        record->set_bytes(reinterpret_cast<const std::uint8_t*>(header->lpData),
                          static_cast<int>(header->dwBytesRecorded), midi_msg_t::kind_sysex, 0,
                          0) == midi_result::ok) {
        enqueue(record);
    }
    // With or without a record, the buffer goes back to receive again.
    give_back(handle, header);
}

void win32_midi_input_dev_t::on_long_error(mm::HMIDIIN handle, mm::MIDIHDR* header) {
    // A broken SysEx: its bytes are dropped, but the buffer must go back, or
    // every broken message from the peer would cost one buffer for good.
    if (!closing_) {
        give_back(handle, header);
    }
}

void win32_midi_input_dev_t::enqueue(boost::shared_ptr<midi_msg_t>& record) {
    std::lock_guard<std::mutex> held(lock_);
    queue_.push_back(std::move(record));
}

void win32_midi_input_dev_t::give_back(mm::HMIDIIN handle, mm::MIDIHDR* header) {
    (void)mm::midiInAddBuffer(handle, header, header_size);
}

int make_win32_midi_input_dev(std::uint32_t index, boost::shared_ptr<midi_input_dev_t>& out) {
    out.reset(new win32_midi_input_dev_t(index, std::string()));
    return midi_result::ok;
}
