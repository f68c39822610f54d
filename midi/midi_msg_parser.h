#pragma once

#include "midi_msg.h"
#include "midi_msg_pool.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Turns raw MIDI bytes, handed over in pieces of any size, into complete
// messages, one pooled record each. Used by one thread only.
//
// Follows running status, lets real-time bytes through in the middle of other
// messages (their records come first), closes a SysEx message interrupted by
// another status byte with 0xF7 (that byte is used up), and cuts SysEx
// messages longer than a record into record-sized pieces. A message with no
// free record in the pool is lost; the parser moves on as if it was stored.
class midi_msg_parser_t : boost::noncopyable {
public:
    // Appends a record to `out` for every message completed; always 0.
    int parse(const std::uint8_t* data, int len, std::vector<boost::shared_ptr<midi_msg_t>>& out);

private:
    friend boost::shared_ptr<midi_msg_parser_t>
    make_midi_msg_parser(boost::shared_ptr<midi_msg_pool_t> pool);

    enum : int { idle = 0, need_one = 1, need_two = 2, in_sysex = 3 };

    explicit midi_msg_parser_t(boost::shared_ptr<midi_msg_pool_t> pool);

    // The most records a call takes from the pool under one lock.
    static constexpr int batch = 32;

    void take_status(std::uint8_t b, const std::uint8_t* rest, const std::uint8_t* end,
                     std::vector<boost::shared_ptr<midi_msg_t>>& out);
    void take_real_time(std::uint8_t b, const std::uint8_t* rest, const std::uint8_t* end,
                        std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // Takes whole messages of two data bytes under running status, the
    // common stream, straight from the caller's bytes; returns where the
    // main loop goes on.
    const std::uint8_t* take_running_pairs(const std::uint8_t* p, const std::uint8_t* end,
                                           std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // Takes a run of SysEx data bytes starting at `from`; returns where the
    // main loop goes on.
    const std::uint8_t* take_sysex_data(const std::uint8_t* from, const std::uint8_t* end,
                                        std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // Emits the collected bytes, then `run`, then 0xF7 when `close`, as one
    // record, the run straight from the caller's bytes.
    void emit_sysex(const std::uint8_t* run, std::ptrdiff_t run_length, bool close,
                    std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // How many records the bytes from `rest` to `end` are likely to need
    // when they hold short messages.
    static std::ptrdiff_t likely_short_messages(const std::uint8_t* rest, const std::uint8_t* end);
    // Appends a fresh record to `out`, or returns null when the pool has
    // none; `likely` is how many more this call may use, this one included.
    midi_msg_t* next_record(std::ptrdiff_t likely, std::vector<boost::shared_ptr<midi_msg_t>>& out);
    // Takes the next batch of spare records; false when the pool has none.
    bool take_batch(std::ptrdiff_t likely);
    void put_back_spare();

    boost::shared_ptr<midi_msg_pool_t> pool_;
    std::int32_t state_ = idle;
    std::uint8_t running_status_ = 0xF6;
    // The state a data byte under running status starts; idle when such a
    // byte is stray.
    std::int32_t running_state_ = idle;
    std::int32_t count_ = 0;
    std::int32_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // Taken from the pool during a call, not yet handed out.
    midi_msg_t* spare_[batch] = {};
    int spare_next_ = 0;
    int spare_count_ = 0;
};

// Without a pool every message is lost.
boost::shared_ptr<midi_msg_parser_t> make_midi_msg_parser(boost::shared_ptr<midi_msg_pool_t> pool);
