#include "midi/midi_msg_parser.h"

#include "midi/midi_result.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

constexpr int min_capacity = 8;

// What a status byte from 0x80 to 0xF7 leads to, indexed by its high bits and,
// for system messages, by the byte itself.
enum class after_status : std::uint8_t { one_data, two_data, sysex, none, tune_request, ignored };

after_status classify(std::uint8_t status) {
    switch (status >> 4) {
    case 0x8: // note off
    case 0x9: // note on
    case 0xA: // poly pressure
    case 0xB: // control change
    case 0xE: // pitch bend
        return after_status::two_data;
    case 0xC: // program change
    case 0xD: // channel pressure
        return after_status::one_data;
    default:
        break;
    }
    switch (status) {
    case 0xF0:
        return after_status::sysex;
    case 0xF1: // time code
    case 0xF3: // song select
        return after_status::one_data;
    case 0xF2: // song position
        return after_status::two_data;
    case 0xF6:
        return after_status::tune_request;
    case 0xF7: // an end of SysEx outside one
        return after_status::ignored;
    default: // 0xF4, 0xF5: undefined, they only end running status
        return after_status::none;
    }
}

} // namespace

midi_msg_parser_t::midi_msg_parser_t(boost::shared_ptr<midi_msg_pool_t> pool)
    : pool_(std::move(pool)), capacity_(pool_ ? pool_->message_size() : min_capacity),
      buffer_(new std::uint8_t[static_cast<std::size_t>(capacity_)]()) {}

boost::shared_ptr<midi_msg_parser_t> make_midi_msg_parser(boost::shared_ptr<midi_msg_pool_t> pool) {
    return boost::shared_ptr<midi_msg_parser_t>(new midi_msg_parser_t(std::move(pool)));
}

int midi_msg_parser_t::parse(const std::uint8_t* data, int len,
                             std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (data == nullptr || len <= 0) {
        return midi_result::ok;
    }
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + len;
    while (p < end) {
        const std::uint8_t b = *p;
        // Real-time bytes may come anywhere, even inside another message,
        // and leave the state alone.
        if (b >= 0xF8) {
            take_real_time(b, out);
            ++p;
            continue;
        }
        switch (state_) {
        case in_sysex:
            if (b < 0x80) {
                p = take_sysex_data(p, end, out);
                continue;
            }
            // Any status byte ends the message and is used up by it.
            buffer_[static_cast<std::size_t>(count_++)] = 0xF7;
            emit_sysex(out);
            state_ = idle;
            break;
        case need_two:
            if (b >= 0x80) {
                take_status(b, out); // the partial message is dropped
                break;
            }
            buffer_[static_cast<std::size_t>(count_++)] = b;
            state_ = need_one;
            break;
        case need_one:
            if (b >= 0x80) {
                take_status(b, out);
                break;
            }
            buffer_[static_cast<std::size_t>(count_++)] = b;
            complete_short(out);
            break;
        default:
            if (b >= 0x80) {
                take_status(b, out);
            } else {
                take_running_data(b, out);
            }
            break;
        }
        ++p;
    }
    return midi_result::ok;
}

void midi_msg_parser_t::take_real_time(std::uint8_t b,
                                       std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (b == 0xFD) { // undefined
        return;
    }
    if (!allocate_into(out)) {
        return;
    }
    midi_msg_t& record = *out.back();
    switch (b) {
    case 0xF8:
        (void)record.set_timing_clock(0, 0);
        break;
    case 0xF9:
        (void)record.set_tick(0, 0);
        break;
    case 0xFA:
        (void)record.set_start(0, 0);
        break;
    case 0xFB:
        (void)record.set_continue(0, 0);
        break;
    case 0xFC:
        (void)record.set_stop(0, 0);
        break;
    case 0xFE:
        (void)record.set_active_sensing(0, 0);
        break;
    default: // 0xFF
        (void)record.set_system_reset(0, 0);
        break;
    }
}

void midi_msg_parser_t::take_status(std::uint8_t b,
                                    std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    state_ = idle;
    switch (classify(b)) {
    case after_status::one_data:
        state_ = need_one;
        break;
    case after_status::two_data:
        state_ = need_two;
        break;
    case after_status::sysex:
        state_ = in_sysex;
        break;
    case after_status::none:
        count_ = 0;
        running_status_ = b;
        return;
    case after_status::tune_request:
        count_ = 0;
        running_status_ = b;
        if (allocate_into(out)) {
            (void)out.back()->set_tune_request(0, 0);
        }
        return;
    case after_status::ignored:
        return;
    }
    buffer_[0] = b;
    count_ = 1;
    running_status_ = b;
}

void midi_msg_parser_t::take_running_data(std::uint8_t b,
                                          std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    switch (classify(running_status_)) {
    case after_status::one_data:
        buffer_[0] = running_status_;
        buffer_[1] = b;
        count_ = 2;
        complete_short(out);
        return;
    case after_status::two_data:
        buffer_[0] = running_status_;
        buffer_[1] = b;
        count_ = 2;
        state_ = need_one;
        return;
    case after_status::sysex:
        // Data after a closed SysEx message start a new one.
        buffer_[0] = 0xF0;
        buffer_[1] = b;
        count_ = 2;
        state_ = in_sysex;
        return;
    default: // no running status to go by: the byte is stray
        return;
    }
}

void midi_msg_parser_t::complete_short(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    state_ = idle;
    if (!allocate_into(out)) {
        return;
    }
    midi_msg_t& record = *out.back();
    const int status = buffer_[0];
    const int channel = status & 0x0F;
    const int data1 = buffer_[1];
    const int data2 = buffer_[2];
    switch (status >> 4) {
    case 0x8:
        (void)record.set_note_off(channel, data1, data2, 0, 0);
        break;
    case 0x9:
        (void)record.set_note_on(channel, data1, data2, 0, 0);
        break;
    case 0xA:
        (void)record.set_poly_pressure(channel, data1, data2, 0, 0);
        break;
    case 0xB:
        (void)record.set_control_change(channel, data1, data2, 0, 0);
        break;
    case 0xC:
        (void)record.set_program_change(channel, data1, 0, 0);
        break;
    case 0xD:
        (void)record.set_channel_pressure(channel, data1, 0, 0);
        break;
    case 0xE:
        (void)record.set_pitch_bend(channel, data1, data2, 0, 0);
        break;
    default:
        if (status == 0xF1) {
            (void)record.set_time_code(data1, 0, 0);
        } else if (status == 0xF2) {
            (void)record.set_song_position(data1, data2, 0, 0);
        } else {
            (void)record.set_song_select(data1, 0, 0);
        }
        break;
    }
}

const std::uint8_t*
midi_msg_parser_t::take_sysex_data(const std::uint8_t* from, const std::uint8_t* end,
                                   std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    // count_ stays below capacity_ between bytes, so there is room for at
    // least one more byte and, later, for the closing 0xF7.
    const std::ptrdiff_t room = capacity_ - count_;
    const std::uint8_t* const stop = from + std::min(room, end - from);
    const std::uint8_t* p = from;
    while (p < stop && *p < 0x80) {
        ++p;
    }
    const std::ptrdiff_t taken = p - from;
    std::memcpy(buffer_.get() + count_, from, static_cast<std::size_t>(taken));
    count_ += static_cast<std::int32_t>(taken);
    if (count_ == capacity_) {
        emit_sysex(out);
        count_ = 0; // the message goes on in a new piece
    }
    return p;
}

void midi_msg_parser_t::emit_sysex(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (!allocate_into(out)) {
        return;
    }
    midi_msg_t& record = *out.back();
    // Pieces of a long message lack the 0xF0 or the 0xF7; they fit all the
    // same, since the collection buffer is no larger than a record.
    if (record.set_sysex(buffer_.get(), count_, 0, 0) != midi_result::ok) {
        (void)record.set_sysex_fragment(buffer_.get(), count_, 0, 0);
    }
}

bool midi_msg_parser_t::allocate_into(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (!pool_) {
        return false;
    }
    boost::shared_ptr<midi_msg_t> record;
    if (pool_->allocate(record) != midi_result::ok) {
        return false;
    }
    out.push_back(std::move(record));
    return true;
}
