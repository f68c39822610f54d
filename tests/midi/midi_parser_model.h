#pragma once

// A plain reading of the parser's rules, one byte at a time, written to be
// obviously right rather than fast. The unit tests and the parser fuzzer hold
// the real parser to it record for record.
//
// It makes messages, not pooled records: what the pool would lose is for the
// caller to decide (see keep_first).

#include "midi/midi_msg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace midi_parser_model {

enum class kind_t { short_message = 0, sysex = 1 };

struct message_t {
    kind_t kind;
    std::vector<std::uint8_t> bytes;
    bool operator==(const message_t& o) const { return kind == o.kind && bytes == o.bytes; }
    bool operator!=(const message_t& o) const { return !(*this == o); }
};

class parser_t {
public:
    // record_size: the bytes one record holds, the longest piece of SysEx.
    explicit parser_t(int record_size) : record_size_(record_size) {}

    // The messages completed by these bytes, in the order their last byte came.
    std::vector<message_t> feed(const std::uint8_t* data, std::size_t len) {
        std::vector<message_t> made;
        for (std::size_t i = 0; i < len; ++i) {
            take(data[i], made);
        }
        return made;
    }

private:
    enum class state_t { idle, need_one, need_two, in_sysex };

    static bool is_status(std::uint8_t b) { return b >= 0x80; }
    static bool is_real_time(std::uint8_t b) { return b >= 0xF8; }

    void take(std::uint8_t b, std::vector<message_t>& made) {
        // Real-time bytes come first, whatever the state, and change nothing.
        if (is_real_time(b)) {
            if (b != 0xFD) {
                made.push_back({kind_t::short_message, {b}});
            }
            return;
        }
        switch (state_) {
        case state_t::idle:
            if (is_status(b)) {
                take_status(b, made);
            } else {
                take_under_running_status(b, made);
            }
            return;
        case state_t::need_one:
        case state_t::need_two:
            if (is_status(b)) {
                // A status byte drops the partial message, then counts as itself.
                state_ = state_t::idle;
                take_status(b, made);
            } else {
                take_data(b, made);
            }
            return;
        case state_t::in_sysex:
            take_in_sysex(b, made);
            return;
        }
    }

    void take_status(std::uint8_t b, std::vector<message_t>& made) {
        if (b == 0xF7) {
            return; // outside SysEx: nothing more
        }
        running_status_ = b;
        buffer_.assign(1, b);
        const int high = b >> 4;
        if ((high >= 0x8 && high <= 0xB) || high == 0xE || b == 0xF2) {
            state_ = state_t::need_two;
        } else if (high == 0xC || high == 0xD || b == 0xF1 || b == 0xF3) {
            state_ = state_t::need_one;
        } else if (b == 0xF0) {
            state_ = state_t::in_sysex;
        } else { // 0xF4, 0xF5, 0xF6
            buffer_.clear();
            state_ = state_t::idle;
            if (b == 0xF6) {
                made.push_back({kind_t::short_message, {0xF6}});
            }
        }
    }

    void take_under_running_status(std::uint8_t b, std::vector<message_t>& made) {
        const std::uint8_t s = running_status_;
        if (s == 0xF4 || s == 0xF5 || s == 0xF6) {
            return; // a stray data byte
        }
        take_status(s, made);
        if (state_ == state_t::in_sysex) {
            take_in_sysex(b, made);
        } else {
            take_data(b, made);
        }
    }

    void take_data(std::uint8_t b, std::vector<message_t>& made) {
        buffer_.push_back(b);
        if (state_ == state_t::need_two) {
            state_ = state_t::need_one;
            return;
        }
        made.push_back({kind_t::short_message, buffer_});
        state_ = state_t::idle;
    }

    void take_in_sysex(std::uint8_t b, std::vector<message_t>& made) {
        if (is_status(b)) {
            // Any status byte ends the message and is used up by it.
            buffer_.push_back(0xF7);
            made.push_back({kind_t::sysex, buffer_});
            buffer_.clear();
            state_ = state_t::idle;
            return;
        }
        buffer_.push_back(b);
        if (static_cast<int>(buffer_.size()) == record_size_) {
            made.push_back({kind_t::sysex, buffer_});
            buffer_.clear();
        }
    }

    const int record_size_;
    state_t state_ = state_t::idle;
    std::uint8_t running_status_ = 0xF6;
    std::vector<std::uint8_t> buffer_;
};

// What a parse call hands out when only `free_records` records are free:
// messages beyond them are lost, and no record comes back during the call.
inline std::vector<message_t> keep_first(std::vector<message_t> made, int free_records) {
    if (free_records < 0) {
        free_records = 0;
    }
    if (made.size() > static_cast<std::size_t>(free_records)) {
        made.resize(static_cast<std::size_t>(free_records));
    }
    return made;
}

// A record as the model would have made it.
inline message_t as_message(const midi_msg_t& record) {
    return {static_cast<kind_t>(record.kind()),
            std::vector<std::uint8_t>(record.data(), record.data() + record.length())};
}

} // namespace midi_parser_model
