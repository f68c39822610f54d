#include "midi/midi_msg_parser.h"

#include "midi/midi_result.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr int min_capacity = 8;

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
        const std::uint8_t b = *p++;
        if (b < 0x80) {
            if (state_ == idle) {
                if (running_state_ == idle) {
                    continue; // no running status to go by
                }
                // Under running status the status byte is implied; after a
                // closed SysEx message, data bytes open a new one.
                buffer_[0] = running_status_;
                count_ = 1;
                state_ = running_state_;
            }
            if (state_ == in_sysex) {
                p = take_sysex_data(p - 1, end, out);
                continue;
            }
            buffer_[static_cast<std::size_t>(count_++)] = b;
            if (state_ == need_two) {
                state_ = need_one;
            } else {
                complete_short(out);
            }
            continue;
        }
        // Real-time bytes may come anywhere, even inside another message,
        // and leave the state alone.
        if (b >= 0xF8) {
            take_real_time(b, out);
            continue;
        }
        if (state_ == in_sysex) {
            // Any status byte ends the message and is used up by it.
            buffer_[static_cast<std::size_t>(count_++)] = 0xF7;
            emit_sysex(out);
            state_ = idle;
            continue;
        }
        take_status(b, out); // a partial message, if any, is dropped
    }
    return midi_result::ok;
}

void midi_msg_parser_t::take_status(std::uint8_t b,
                                    std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    std::int32_t next = idle;
    switch (b >> 4) {
    case 0x8: // note off
    case 0x9: // note on
    case 0xA: // poly pressure
    case 0xB: // control change
    case 0xE: // pitch bend
        next = need_two;
        break;
    case 0xC: // program change
    case 0xD: // channel pressure
        next = need_one;
        break;
    default:
        switch (b) {
        case 0xF0: // SysEx
            next = in_sysex;
            break;
        case 0xF1: // time code
        case 0xF3: // song select
            next = need_one;
            break;
        case 0xF2: // song position
            next = need_two;
            break;
        case 0xF4: // undefined: ends running status
        case 0xF5:
            break;
        case 0xF6: // tune request: complete in itself
            if (midi_msg_t* record = allocate_into(out)) {
                (void)record->set_tune_request(0, 0);
            }
            break;
        default: // 0xF7 outside SysEx: like any status byte it drops a
                 // partial message, but running status carries on
            state_ = idle;
            return;
        }
        break;
    }
    state_ = next;
    running_state_ = next;
    running_status_ = b;
    buffer_[0] = b;
    count_ = next == idle ? 0 : 1;
}

void midi_msg_parser_t::take_real_time(std::uint8_t b,
                                       std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (b == 0xFD) { // undefined
        return;
    }
    // 0xF8 timing clock, 0xF9 tick, 0xFA start, 0xFB continue, 0xFC stop,
    // 0xFE active sensing, 0xFF system reset: one byte each.
    if (midi_msg_t* record = allocate_into(out)) {
        const std::uint8_t message[3] = {b, 0, 0};
        record->put_parsed_short(message, 1);
    }
}

void midi_msg_parser_t::complete_short(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    // Whether stored or lost, the next data bytes go by running status.
    state_ = idle;
    if (midi_msg_t* record = allocate_into(out)) {
        record->put_parsed_short(buffer_.get(), count_);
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
    // Eight bytes at a time while none of them has its high bit set.
    while (stop - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
        p += 8;
    }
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
    midi_msg_t* record = allocate_into(out);
    if (record == nullptr) {
        return;
    }
    // Pieces of a long message lack the 0xF0 or the 0xF7; they fit all the
    // same, since the collection buffer is no larger than a record.
    if (record->set_sysex(buffer_.get(), count_, 0, 0) != midi_result::ok) {
        (void)record->set_sysex_fragment(buffer_.get(), count_, 0, 0);
    }
}

midi_msg_t* midi_msg_parser_t::allocate_into(std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (!pool_) {
        return nullptr;
    }
    out.emplace_back();
    if (pool_->allocate(out.back()) != midi_result::ok) {
        out.pop_back();
        return nullptr;
    }
    return out.back().get();
}
