#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

class midi_msg_pool_t;

// One MIDI message in a fixed-capacity record owned by a midi_msg_pool_t.
// Records only ever travel as boost::shared_ptr<midi_msg_t>; dropping the last
// reference puts the record back into its pool instead of freeing it.
class midi_msg_t : boost::noncopyable {
public:
    enum : std::uint8_t { kind_short = 0, kind_sysex = 1 };

    // Room for the platform's long-message header, so that a long send
    // allocates nothing; the output device places its header here.
    static constexpr std::size_t send_header_capacity = 128;

    const std::uint8_t* data() const;
    std::uint8_t* data();
    int length() const;
    int kind() const;
    int capacity() const;
    std::uint32_t user1() const;
    std::uint32_t user2() const;

    int clear();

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

    [[nodiscard]] int set_short(int status, int data1, int data2, std::uint32_t user1,
                                std::uint32_t user2);
    [[nodiscard]] int set_sysex(const std::uint8_t* bytes, int len, std::uint32_t user1,
                                std::uint32_t user2);
    [[nodiscard]] int set_sysex_fragment(const std::uint8_t* bytes, int len, std::uint32_t user1,
                                         std::uint32_t user2);
    [[nodiscard]] int set_bytes(const std::uint8_t* bytes, int len, int kind, std::uint32_t user1,
                                std::uint32_t user2);

    // Long-send support for the output device: while the platform owns the
    // record's buffer the record holds a reference to itself.
    void hold_in_flight(const boost::shared_ptr<midi_msg_t>& self);
    void release_in_flight();
    bool is_in_flight() const;
    void* send_header();
};
