/*
 * Fills a pooled MIDI record in place. Each typed setter builds its status byte and hands a fixed
 * length to put_short, while set_short first checks a raw status against the data-byte table. The
 * block setters share put_block and differ only in framing checks and in the refusal code they
 * return. A record can also hold a reference to itself while in flight, until released.
 */
#include "midi/midi_msg.h"

#include "midi/midi_result.h"

#include <cstring>

namespace {

// Keeps only the low 7 bits, so a data byte can never read as a status: 0x85 becomes 0x05.
std::uint8_t data7(int value) {
    return static_cast<std::uint8_t>(value & 0x7F);
}

// Only the low 4 bits of the channel count: 0x90 with channel 17 gives 0x91.
std::uint8_t status_with_channel(int status, int channel) {
    return static_cast<std::uint8_t>(status | (channel & 0x0F));
}

// Data bytes a status byte calls for; -1 where the byte does not start a
// message of 1 to 3 bytes (data bytes, SysEx framing, undefined statuses).
int short_data_bytes(int status) {
    // Values below 0x80 are data bytes, and values above 0xFF are no byte at all; both are refused
    // before the high nibble is looked at.
    if (status < 0x80 || status > 0xFF) {
        return -1;
    }
    switch (status >> 4) {
    case 0xC:
    case 0xD:
        return 1;
    case 0xF:
        break;
    // Only 0x8, 0x9, 0xA, 0xB and 0xE can reach here, since the status is at least 0x80; each
    // takes two data bytes.
    default:
        return 2;
    }
    switch (status) {
    case 0xF1: // time code
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    case 0xF6: // tune request
    case 0xF8: // timing clock
    case 0xF9: // tick
    case 0xFA: // start
    case 0xFB: // continue
    case 0xFC: // stop
    case 0xFE: // active sensing
    case 0xFF: // system reset
        return 0;
    default: // 0xF0, 0xF4, 0xF5, 0xF7, 0xFD
        return -1;
    }
}

} // namespace

// The status is stored unchanged and `length` is taken as given, so callers choose both. Bytes
// past `length` keep whatever an earlier message left there.
int midi_msg_t::put_short(int status, int data1, int data2, int length, std::uint32_t user1,
                          std::uint32_t user2) {
    // Every record holds at least 8 bytes, so three always fit.
    buffer_[0] = static_cast<std::uint8_t>(status);
    if (length > 1) {
        buffer_[1] = data7(data1);
    }
    if (length > 2) {
        buffer_[2] = data7(data2);
    }
    length_ = length;
    kind_ = kind_short;
    user1_ = user1;
    user2_ = user2;
    return midi_result::ok;
}

int midi_msg_t::set_note_off(int channel, int key, int velocity, std::uint32_t user1,
                             std::uint32_t user2) {
    return put_short(status_with_channel(0x80, channel), key, velocity, 3, user1, user2);
}

int midi_msg_t::set_note_on(int channel, int key, int velocity, std::uint32_t user1,
                            std::uint32_t user2) {
    return put_short(status_with_channel(0x90, channel), key, velocity, 3, user1, user2);
}

int midi_msg_t::set_poly_pressure(int channel, int key, int pressure, std::uint32_t user1,
                                  std::uint32_t user2) {
    return put_short(status_with_channel(0xA0, channel), key, pressure, 3, user1, user2);
}

int midi_msg_t::set_control_change(int channel, int controller, int value, std::uint32_t user1,
                                   std::uint32_t user2) {
    return put_short(status_with_channel(0xB0, channel), controller, value, 3, user1, user2);
}

int midi_msg_t::set_program_change(int channel, int program, std::uint32_t user1,
                                   std::uint32_t user2) {
    return put_short(status_with_channel(0xC0, channel), program, 0, 2, user1, user2);
}

int midi_msg_t::set_channel_pressure(int channel, int pressure, std::uint32_t user1,
                                     std::uint32_t user2) {
    return put_short(status_with_channel(0xD0, channel), pressure, 0, 2, user1, user2);
}

int midi_msg_t::set_pitch_bend(int channel, int low, int high, std::uint32_t user1,
                               std::uint32_t user2) {
    return put_short(status_with_channel(0xE0, channel), low, high, 3, user1, user2);
}

int midi_msg_t::set_time_code(int value, std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF1, value, 0, 2, user1, user2);
}

int midi_msg_t::set_song_position(int low, int high, std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF2, low, high, 3, user1, user2);
}

int midi_msg_t::set_song_select(int song, std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF3, song, 0, 2, user1, user2);
}

int midi_msg_t::set_tune_request(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF6, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_timing_clock(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF8, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_tick(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xF9, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_start(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xFA, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_continue(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xFB, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_stop(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xFC, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_active_sensing(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xFE, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_system_reset(std::uint32_t user1, std::uint32_t user2) {
    return put_short(0xFF, 0, 0, 1, user1, user2);
}

int midi_msg_t::set_short(int status, int data1, int data2, std::uint32_t user1,
                          std::uint32_t user2) {
    // A status that cannot open a short message is refused before anything is written, so the
    // record stays as it was.
    const int data_bytes = short_data_bytes(status);
    if (data_bytes < 0) {
        return midi_result::bad_byte;
    }
    // Only the low byte of each data value is checked. For status 0xC5 with data1 0x140, byte1 is
    // 0x40 and is accepted, giving length 2; data1 0x1C0 gives 0xC0 and is refused. With one data
    // byte, data2 is never checked.
    const int byte1 = data1 & 0xFF;
    const int byte2 = data2 & 0xFF;
    if ((data_bytes >= 1 && byte1 >= 0x80) || (data_bytes == 2 && byte2 >= 0x80)) {
        return midi_result::bad_byte;
    }
    return put_short(status, byte1, byte2, data_bytes + 1, user1, user2);
}

int midi_msg_t::put_block(const std::uint8_t* bytes, int len, int kind, int refusal,
                          std::uint32_t user1, std::uint32_t user2) {
    // A negative or oversized length, or a null source with bytes to copy, returns the caller's
    // refusal code and leaves the record untouched. A length of 0 with a null source is allowed
    // and gives an empty record.
    if (len < 0 || len > capacity_ || (bytes == nullptr && len > 0)) {
        return refusal;
    }
    if (len > 0) {
        std::memcpy(buffer_, bytes, static_cast<std::size_t>(len));
    }
    length_ = len;
    kind_ = static_cast<std::uint8_t>(kind);
    user1_ = user1;
    user2_ = user2;
    return midi_result::ok;
}

int midi_msg_t::set_sysex(const std::uint8_t* bytes, int len, std::uint32_t user1,
                          std::uint32_t user2) {
    // The length is tested first, so a framed message that is too long reports sysex_too_long
    // rather than sysex_unframed. A negative length falls through to the framing test.
    if (len > capacity_) {
        return midi_result::sysex_too_long;
    }
    // `len < 1` is tested before `bytes[len - 1]`, so an empty input never indexes at -1.
    if (bytes == nullptr || len < 1 || bytes[0] != 0xF0 || bytes[len - 1] != 0xF7) {
        return midi_result::sysex_unframed;
    }
    return put_block(bytes, len, kind_sysex, midi_result::sysex_too_long, user1, user2);
}

int midi_msg_t::set_sysex_fragment(const std::uint8_t* bytes, int len, std::uint32_t user1,
                                   std::uint32_t user2) {
    // No framing is checked, so a record may hold one piece of a longer SysEx. A bad length still
    // reports sysex_too_long.
    return put_block(bytes, len, kind_sysex, midi_result::sysex_too_long, user1, user2);
}

int midi_msg_t::set_bytes(const std::uint8_t* bytes, int len, int kind, std::uint32_t user1,
                          std::uint32_t user2) {
    // Only the low 8 bits of `kind` are kept, matching the byte-sized kind field.
    return put_block(bytes, len, kind & 0xFF, midi_result::bytes_too_long, user1, user2);
}

void midi_msg_t::hold_in_flight(const boost::shared_ptr<midi_msg_t>& self) {
    // While this reference is held, the record's own use count cannot fall to zero, so it does not
    // return to its pool.
    in_flight_ = self;
}

void midi_msg_t::release_in_flight() {
    // Moved out first: dropping it may be the last reference, which hands
    // this record back to its pool.
    boost::shared_ptr<midi_msg_t> last;
    last.swap(in_flight_);
}

// True from hold_in_flight until release_in_flight.
bool midi_msg_t::is_in_flight() const {
    return static_cast<bool>(in_flight_);
}

void* midi_msg_t::send_header() {
    return send_header_;
}
