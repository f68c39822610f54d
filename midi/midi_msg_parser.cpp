#include "midi/midi_msg_parser.h"

#include "midi/midi_result.h"
#include "midi/midi_status_scan.h"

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

// Records are taken in batches, one lock each; the records a call took and
// did not use go back when it returns. A batch is no larger than the rest of
// the call is likely to use, so that a call holds back from other threads
// only records it may need: too few only costs another batch.
std::ptrdiff_t midi_msg_parser_t::likely_short_messages(const std::uint8_t* rest,
                                                        const std::uint8_t* end) {
    // This one, then messages of two data bytes under running status.
    return 1 + (end - rest) / 2;
}

inline bool midi_msg_parser_t::take_batch(std::ptrdiff_t likely) {
    if (!pool_) {
        return false;
    }
    spare_count_ = pool_->take(spare_, static_cast<int>(std::min<std::ptrdiff_t>(batch, likely)));
    spare_next_ = 0;
    return spare_count_ != 0;
}

inline midi_msg_t* midi_msg_parser_t::next_record(std::ptrdiff_t likely,
                                                  std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (spare_next_ == spare_count_ && !take_batch(likely)) {
        return nullptr;
    }
    midi_msg_t* const record = spare_[spare_next_];
    midi_msg_pool_t::hand_out(record, out); // may grow `out`, and throw
    ++spare_next_;
    return record;
}

int midi_msg_parser_t::parse(const std::uint8_t* data, int len,
                             std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (data == nullptr || len <= 0) {
        return midi_result::ok;
    }
    // Records taken and not used go back however the call ends, so that the
    // pool's count of records in use is exact between calls.
    struct spare_keeper {
        midi_msg_parser_t& parser;
        ~spare_keeper() {
            if (parser.spare_next_ < parser.spare_count_) {
                parser.put_back_spare();
            }
        }
    } keeper{*this};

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
                continue;
            }
            // Whether stored or lost, the next data bytes go by running status.
            state_ = idle;
            if (midi_msg_t* record = next_record(likely_short_messages(p, end), out)) {
                record->put_parsed_short(buffer_.get(), count_);
            }
            // The common stream: whole messages of two data bytes under
            // running status, taken straight from the caller's bytes.
            if (running_state_ == need_two) {
                p = take_running_pairs(p, end, out);
            }
            continue;
        }
        // Real-time bytes may come anywhere, even inside another message,
        // and leave the state alone.
        if (b >= 0xF8) {
            take_real_time(b, p, end, out);
            continue;
        }
        if (state_ == in_sysex) {
            // Any status byte ends the message and is used up by it.
            emit_sysex(p, 0, true, out);
            state_ = idle;
            continue;
        }
        take_status(b, p, end, out); // a partial message, if any, is dropped
    }
    return midi_result::ok;
}

// Everything the loop touches is in locals: a byte stored into a record may
// alias any member as far as the compiler knows, which would reload them all
// after every message.
const std::uint8_t*
midi_msg_parser_t::take_running_pairs(const std::uint8_t* p, const std::uint8_t* end,
                                      std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    const std::uint8_t status = running_status_;
    while (end - p >= 2 && (p[0] | p[1]) < 0x80) {
        if (spare_next_ == spare_count_ && !take_batch(likely_short_messages(p + 2, end))) {
            p += 2; // no record: the message is lost
            continue;
        }
        midi_msg_t* const* const spare = spare_;
        int next = spare_next_;
        const int count = spare_count_;
        while (next < count && end - p >= 2) {
            const std::uint8_t data1 = p[0];
            const std::uint8_t data2 = p[1];
            if ((data1 | data2) >= 0x80) {
                break;
            }
            midi_msg_t* const record = spare[next];
            midi_msg_pool_t::hand_out(record, out); // may grow `out`, and throw
            spare_next_ = ++next;
            p += 2;
            record->put_parsed_short(status, data1, data2);
        }
    }
    return p;
}

void midi_msg_parser_t::take_status(std::uint8_t b, const std::uint8_t* rest,
                                    const std::uint8_t* end,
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
            if (midi_msg_t* record = next_record(likely_short_messages(rest, end), out)) {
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

void midi_msg_parser_t::take_real_time(std::uint8_t b, const std::uint8_t* rest,
                                       const std::uint8_t* end,
                                       std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    if (b == 0xFD) { // undefined
        return;
    }
    // 0xF8 timing clock, 0xF9 tick, 0xFA start, 0xFB continue, 0xFC stop,
    // 0xFE active sensing, 0xFF system reset: one byte each.
    if (midi_msg_t* record = next_record(likely_short_messages(rest, end), out)) {
        const std::uint8_t message[3] = {b, 0, 0};
        record->put_parsed_short(message, 1);
    }
}

const std::uint8_t*
midi_msg_parser_t::take_sysex_data(const std::uint8_t* from, const std::uint8_t* end,
                                   std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    for (;;) {
        // count_ stays below capacity_ between bytes, so there is room for
        // at least one more byte and, later, for the closing 0xF7.
        const std::ptrdiff_t room = capacity_ - count_;
        const std::uint8_t* const stop = from + std::min(room, end - from);
        const std::uint8_t* const p = find_status_byte(from, stop);
        const std::ptrdiff_t run = p - from;
        if (run == room) {
            // A full piece; the message goes on in a new one.
            emit_sysex(from, run, false, out);
            return p;
        }
        if (p == end || *p >= 0xF8) {
            // The bytes end first, or a real-time byte comes between: keep
            // the run for later.
            std::memcpy(buffer_.get() + count_, from, static_cast<std::size_t>(run));
            count_ += static_cast<std::int32_t>(run);
            return p;
        }
        // Any other status byte ends the message and is used up by it.
        emit_sysex(from, run, true, out);
        state_ = idle;
        if (end - p < 2 || p[1] != 0xF0) {
            return p + 1;
        }
        // Back to back with the next message: open it here, as the status
        // step would.
        state_ = in_sysex;
        running_state_ = in_sysex;
        running_status_ = 0xF0;
        buffer_[0] = 0xF0;
        count_ = 1;
        from = p + 2;
    }
}

void midi_msg_parser_t::emit_sysex(const std::uint8_t* run, std::ptrdiff_t run_length, bool close,
                                   std::vector<boost::shared_ptr<midi_msg_t>>& out) {
    // One record: SysEx messages are long, so few come in one call.
    midi_msg_t* const record = next_record(1, out);
    if (record != nullptr) {
        // A piece of a long message lacks the 0xF0 or the 0xF7; it is a SysEx
        // record all the same. Every piece fits: the collected bytes and the
        // run never exceed a record, the closing 0xF7 included.
        std::uint8_t* const to = record->buffer_;
        std::memcpy(to, buffer_.get(), static_cast<std::size_t>(count_));
        std::memcpy(to + count_, run, static_cast<std::size_t>(run_length));
        const std::int32_t length = count_ + static_cast<std::int32_t>(run_length);
        if (close) {
            to[length] = 0xF7;
        }
        record->length_ = length + (close ? 1 : 0);
        record->kind_ = midi_msg_t::kind_sysex;
        record->user1_ = 0;
        record->user2_ = 0;
    }
    count_ = 0;
}

void midi_msg_parser_t::put_back_spare() {
    pool_->put_back(spare_ + spare_next_, spare_count_ - spare_next_);
    spare_next_ = 0;
    spare_count_ = 0;
}
