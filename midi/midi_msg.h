#pragma once

#include <atomic>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

class midi_msg_pool_t;

// One MIDI message in a fixed-capacity record owned by a midi_msg_pool_t.
// Records only ever travel as boost::shared_ptr<midi_msg_t>; dropping the last
// reference puts the record back into its pool instead of freeing it.
//
// Results: 0 or a midi_result code. A refused setter leaves the record as it was.
class midi_msg_t : boost::noncopyable {
public:
    enum : std::uint8_t { kind_short = 0, kind_sysex = 1 };

    // Room for the platform's long-message header, so that a long send
    // allocates nothing; the output device places its header here.
    static constexpr std::size_t send_header_capacity = 128;

    ~midi_msg_t() = default;

    const std::uint8_t* data() const { return buffer_; }
    std::uint8_t* data() { return buffer_; }
    int length() const { return length_; }
    int kind() const { return kind_; }
    int capacity() const { return capacity_; }
    std::uint32_t user1() const { return user1_; }
    std::uint32_t user2() const { return user2_; }

    // Resets length and kind only: the buffer keeps its old bytes, so readers
    // must always go by length().
    int clear() {
        length_ = 0;
        kind_ = kind_short;
        return 0;
    }

    // These never fail. Data bytes are masked to 7 bits; the channel to 4 bits,
    // so that a channel out of range cannot turn into another status byte.
    int set_note_off(int channel, int key, int velocity, std::uint32_t user1, std::uint32_t user2);
    int set_note_on(int channel, int key, int velocity, std::uint32_t user1, std::uint32_t user2);
    int set_poly_pressure(int channel, int key, int pressure, std::uint32_t user1,
                          std::uint32_t user2);
    int set_control_change(int channel, int controller, int value, std::uint32_t user1,
                           std::uint32_t user2);
    int set_program_change(int channel, int program, std::uint32_t user1, std::uint32_t user2);
    int set_channel_pressure(int channel, int pressure, std::uint32_t user1, std::uint32_t user2);
    int set_pitch_bend(int channel, int low, int high, std::uint32_t user1, std::uint32_t user2);
    int set_time_code(int value, std::uint32_t user1, std::uint32_t user2);
    int set_song_position(int low, int high, std::uint32_t user1, std::uint32_t user2);
    int set_song_select(int song, std::uint32_t user1, std::uint32_t user2);
    int set_tune_request(std::uint32_t user1, std::uint32_t user2);
    int set_timing_clock(std::uint32_t user1, std::uint32_t user2);
    int set_tick(std::uint32_t user1, std::uint32_t user2);
    int set_start(std::uint32_t user1, std::uint32_t user2);
    int set_continue(std::uint32_t user1, std::uint32_t user2);
    int set_stop(std::uint32_t user1, std::uint32_t user2);
    int set_active_sensing(std::uint32_t user1, std::uint32_t user2);
    int set_system_reset(std::uint32_t user1, std::uint32_t user2);

    // bad_byte for a status that is not a message of 1 to 3 bytes or a data
    // byte of 0x80 or more among those the status calls for; only the low 8
    // bits of data1 and data2 count.
    [[nodiscard]] int set_short(int status, int data1, int data2, std::uint32_t user1,
                                std::uint32_t user2);
    // sysex_too_long when len exceeds capacity(), sysex_unframed unless the
    // block starts with 0xF0 and ends with 0xF7 (an empty or negative len, or
    // null bytes, is unframed).
    [[nodiscard]] int set_sysex(const std::uint8_t* bytes, int len, std::uint32_t user1,
                                std::uint32_t user2);
    // The same without the framing test; a len outside 0..capacity(), or null
    // bytes with a len above 0, gives sysex_too_long.
    [[nodiscard]] int set_sysex_fragment(const std::uint8_t* bytes, int len, std::uint32_t user1,
                                         std::uint32_t user2);
    // Any block of any kind; refusals as set_sysex_fragment, with bytes_too_long.
    [[nodiscard]] int set_bytes(const std::uint8_t* bytes, int len, int kind, std::uint32_t user1,
                                std::uint32_t user2);

    // Long-send support for the output device: while the platform owns the
    // record's buffer the record holds a reference to itself.
    void hold_in_flight(const boost::shared_ptr<midi_msg_t>& self);
    void release_in_flight();
    bool is_in_flight() const;
    void* send_header();

private:
    friend class midi_msg_pool_t;
    friend class midi_msg_parser_t;

    // Room for the shared pointer's reference-count block of one hand-out:
    // placing it here is what makes a hand-out allocate nothing. A cache line
    // of its own, as other threads touch the counts.
    static constexpr std::size_t count_block_capacity = 64;

    midi_msg_t() = default;

    int put_short(int status, int data1, int data2, int length, std::uint32_t user1,
                  std::uint32_t user2);
    // For the parser, whose bytes are already a checked message of 1 to 3
    // bytes in a buffer of at least 3.
    void put_parsed_short(const std::uint8_t* bytes, int length) {
        buffer_[0] = bytes[0];
        buffer_[1] = bytes[1];
        buffer_[2] = bytes[2];
        length_ = length;
        kind_ = kind_short;
        user1_ = 0;
        user2_ = 0;
    }
    void put_parsed_short(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        std::uint8_t* const to = buffer_;
        length_ = 3;
        kind_ = kind_short;
        user1_ = 0;
        user2_ = 0;
        to[0] = status;
        to[1] = data1;
        to[2] = data2;
    }
    [[nodiscard]] int put_block(const std::uint8_t* bytes, int len, int kind, int refusal,
                                std::uint32_t user1, std::uint32_t user2);

    alignas(count_block_capacity) unsigned char count_block_[count_block_capacity];

    // Where the record is, for its pool. A return only stores `returned`
    // here: the pool gathers returned records under its lock when it needs
    // them, so giving a record back takes no lock.
    enum : std::uint8_t { on_free_stack, handed_out, returned };
    std::atomic<std::uint8_t> place_{on_free_stack};

    std::uint8_t kind_ = kind_short;
    std::int32_t length_ = 0;
    std::int32_t capacity_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::uint32_t user1_ = 0;
    std::uint32_t user2_ = 0;
    // The way back for a dropped record; pool_ below is what keeps it valid.
    midi_msg_pool_t* owner_ = nullptr;
    boost::shared_ptr<midi_msg_pool_t> pool_;
    boost::shared_ptr<midi_msg_t> in_flight_;

    alignas(std::max_align_t) unsigned char send_header_[send_header_capacity];
};
