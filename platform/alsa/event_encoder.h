#pragma once

#include <alsa/asoundlib.h>
#include <cstddef>
#include <cstdint>

namespace alsa_seq {

// The bytes a program sends to a port, as sequencer events: each channel,
// system common and real-time message one event (running status resolved,
// real-time bytes passed on at once, also inside a SysEx), SysEx bytes in
// pieces of at most `piece` bytes. One per port, kept between sends, because
// a SysEx may be sent in several buffers. Bytes that make no message are
// dropped. Events carry no addresses: the caller sets them.
class event_encoder_t {
public:
    static constexpr std::size_t max_piece = 256;
    // `piece` is clamped to 1..max_piece.
    explicit event_encoder_t(std::size_t piece = max_piece);

    // Calls put(const snd_seq_event_t&) for each event in order and returns
    // true; stops at the first put that returns false and returns false. SysEx
    // bytes still held at the end go out as a piece, so that everything sent
    // has left when this returns. A SysEx event's bytes stay valid only
    // during its put.
    template <typename Put>
    bool encode(const std::uint8_t* data, std::size_t size, Put&& put) {
        for (std::size_t i = 0; i < size; ++i) {
            feed(data[i]);
            if (!hand_over(put)) {
                return false;
            }
        }
        if (piece_size > 0) {
            end_piece();
        }
        return hand_over(put);
    }

private:
    template <typename Put>
    bool hand_over(Put& put) {
        const int count = ready;
        ready = 0;
        for (int i = 0; i < count; ++i) {
            if (!put(static_cast<const snd_seq_event_t&>(outbox[i]))) {
                return false;
            }
        }
        return true;
    }

    void feed(std::uint8_t byte);
    void feed_sysex(std::uint8_t byte);
    void feed_status(std::uint8_t byte);
    void feed_data(std::uint8_t byte);
    // The held SysEx bytes become an event.
    void end_piece();
    void add_message();
    snd_seq_event_t& add_event(snd_seq_event_type_t type);

    // At most two per byte: a SysEx piece cut off, then what the byte made.
    snd_seq_event_t outbox[2];
    int ready = 0;

    std::uint8_t piece_bytes[max_piece];
    std::size_t piece_size = 0;
    std::size_t piece_limit;
    bool in_sysex = false;

    std::uint8_t status = 0; // 0: no status to add data bytes to
    int needed = 0;
    int have = 0;
    std::uint8_t message_data[2] = {0, 0};
};

} // namespace alsa_seq
