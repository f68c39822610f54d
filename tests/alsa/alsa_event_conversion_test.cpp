// The conversion between sequencer events and MIDI bytes, without a kernel:
// bytes go through the encoder and back through event_bytes().
#include "platform/alsa/event_bytes.h"
#include "platform/alsa/event_encoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Upper-case two-digit hex separated by single spaces, for example {0x93, 0x3C} gives "93 3C".
// text holds the space, two digits and the terminator.
std::string hex(const bytes_t& bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, out.empty() ? "%02X" : " %02X", byte);
        out += text;
    }
    return out;
}

// Each event's bytes, one string per event.
std::vector<std::string> encode(alsa_seq::event_encoder_t& encoder, const bytes_t& sent) {
    std::vector<std::string> events;
    // view may point into scratch, so its bytes are copied into the string before scratch goes out
    // of scope at the end of the callback.
    EXPECT_TRUE(encoder.encode(sent.data(), sent.size(), [&events](const snd_seq_event_t& event) {
        alsa_seq::short_bytes_t scratch;
        const alsa_seq::bytes_view_t view = alsa_seq::event_bytes(event, scratch);
        events.push_back(hex(bytes_t(view.data, view.data + view.size)));
        // Returning true accepts the event. A false return stops encode(), as
        // a_refused_event_stops_the_send checks.
        return true;
    }));
    return events;
}

// what names the case, sent holds the input bytes, and events holds the bytes of each event
// expected out, in order.
struct round_trip_t {
    const char* what;
    bytes_t sent;
    std::vector<std::string> events;
};

class round_trip_test : public ::testing::TestWithParam<round_trip_t> {};

TEST_P(round_trip_test, each_message_is_one_event_that_gives_its_bytes_back) {
    // A fresh encoder for each case, so no running status or unfinished SysEx carries over from
    // one row to the next.
    alsa_seq::event_encoder_t encoder;
    EXPECT_EQ(encode(encoder, GetParam().sent), GetParam().events);
}

// Rules the rows pin down: a real-time byte leaves at once, even in the middle of another message,
// which then completes. A message left incomplete by a new status byte is dropped. A SysEx cut
// short leaves the bytes it had as an event of its own. Data bytes after system common, or with no
// status byte, make nothing.
INSTANTIATE_TEST_SUITE_P(
    messages, round_trip_test,
    ::testing::Values(
        round_trip_t{"note on", {0x93, 0x3C, 0x40}, {"93 3C 40"}},
        round_trip_t{"note on, velocity 0", {0x90, 0x3C, 0x00}, {"90 3C 00"}},
        round_trip_t{"note off", {0x8F, 0x00, 0x7F}, {"8F 00 7F"}},
        round_trip_t{"key pressure", {0xA1, 0x40, 0x22}, {"A1 40 22"}},
        round_trip_t{"controller", {0xB2, 0x07, 0x64}, {"B2 07 64"}},
        round_trip_t{"program", {0xC5, 0x11}, {"C5 11"}},
        round_trip_t{"channel pressure", {0xD0, 0x7F}, {"D0 7F"}},
        round_trip_t{"pitch bend low", {0xE0, 0x00, 0x00}, {"E0 00 00"}},
        round_trip_t{"pitch bend centre", {0xE3, 0x00, 0x40}, {"E3 00 40"}},
        round_trip_t{"pitch bend high", {0xE0, 0x7F, 0x7F}, {"E0 7F 7F"}},
        round_trip_t{"running status", {0x90, 0x3C, 0x40, 0x3E, 0x41}, {"90 3C 40", "90 3E 41"}},
        round_trip_t{"quarter frame", {0xF1, 0x25}, {"F1 25"}},
        round_trip_t{"song position", {0xF2, 0x01, 0x7F}, {"F2 01 7F"}},
        round_trip_t{"song select", {0xF3, 0x05}, {"F3 05"}},
        round_trip_t{"tune request", {0xF6}, {"F6"}},
        round_trip_t{"real time",
                     {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF},
                     {"F8", "F9", "FA", "FB", "FC", "FE", "FF"}},
        round_trip_t{"real time inside a message", {0x90, 0x3C, 0xF8, 0x40}, {"F8", "90 3C 40"}},
        round_trip_t{"system common ends running status",
                     {0xB0, 0x07, 0x64, 0xF6, 0x08, 0x10},
                     {"B0 07 64", "F6"}},
        round_trip_t{
            "data without status is dropped", {0x3C, 0x40, 0x90, 0x3C, 0x40}, {"90 3C 40"}},
        round_trip_t{"undefined status bytes make nothing", {0xF4, 0x01, 0xF5, 0xFD, 0xF7}, {}},
        round_trip_t{"a message cut short by another", {0x90, 0x3C, 0xC0, 0x05}, {"C0 05"}},
        round_trip_t{"short SysEx", {0xF0, 0x7E, 0x01, 0xF7}, {"F0 7E 01 F7"}},
        round_trip_t{"real time inside SysEx goes between its pieces",
                     {0xF0, 0x01, 0x02, 0xF8, 0x03, 0xF7},
                     {"F0 01 02", "F8", "03 F7"}},
        round_trip_t{"SysEx cut short by a status byte",
                     {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40},
                     {"F0 01 02", "90 3C 40"}},
        round_trip_t{"SysEx cut short by another SysEx",
                     {0xF0, 0x01, 0xF0, 0x02, 0xF7},
                     {"F0 01", "F0 02 F7"}}),
    [](const ::testing::TestParamInfo<round_trip_t>& row) {
        // Test names may hold only letters, digits and underscores, so "note on, velocity 0"
        // becomes "note_on__velocity_0".
        std::string name = row.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// F0, then data bytes counting up and wrapping below 0x80 so none is a status byte, then F7. size
// must be at least 2, since front and back are both written.
bytes_t sysex(std::size_t size) {
    bytes_t message(size);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < size; ++i) {
        message[i] = static_cast<std::uint8_t>(i & 0x7F);
    }
    message.back() = 0xF7;
    return message;
}

TEST(sysex_pieces, a_108_byte_message_goes_in_pieces_of_at_most_the_piece_size) {
    const bytes_t message = sysex(108);
    // 108 bytes in 1-byte pieces make 108 events and in 32-byte pieces make 4 (32+32+32+12). At
    // 108 or more it is a single event.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{32}, std::size_t{107}, std::size_t{108}, std::size_t{256}}) {
        SCOPED_TRACE(piece);
        alsa_seq::event_encoder_t encoder(piece);
        bytes_t joined;
        std::size_t events = 0;
        ASSERT_TRUE(
            encoder.encode(message.data(), message.size(), [&](const snd_seq_event_t& event) {
                EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
                EXPECT_LE(event.data.ext.len, piece);
                alsa_seq::short_bytes_t scratch;
                const auto view = alsa_seq::event_bytes(event, scratch);
                joined.insert(joined.end(), view.data, view.data + view.size);
                ++events;
                return true;
            }));
        // Ceiling division: for pieces of 107, (108+106)/107 = 2 events.
        EXPECT_EQ(events, (108 + piece - 1) / piece);
        EXPECT_EQ(joined, message);
    }
}

// The encoder keeps the SysEx open between encode() calls, and each call's bytes leave as one
// event. The F7 in the third call ends the message, so the note after it is an event of its own.
TEST(sysex_pieces, a_message_sent_in_several_buffers_leaves_with_each_buffer) {
    alsa_seq::event_encoder_t encoder;
    EXPECT_EQ(encode(encoder, {0xF0, 0x01, 0x02}), std::vector<std::string>{"F0 01 02"});
    EXPECT_EQ(encode(encoder, {0x03, 0x04}), std::vector<std::string>{"03 04"});
    EXPECT_EQ(encode(encoder, {0x05, 0xF7, 0x90, 0x3C, 0x40}),
              (std::vector<std::string>{"05 F7", "90 3C 40"}));
}

TEST(sysex_pieces, a_refused_event_stops_the_send) {
    // In 8-byte pieces the 108-byte message needs 14 events. The callback refuses the third, so
    // encode() returns false and offers no fourth.
    alsa_seq::event_encoder_t encoder(8);
    const bytes_t message = sysex(108);
    int taken = 0;
    EXPECT_FALSE(encoder.encode(message.data(), message.size(),
                                [&taken](const snd_seq_event_t&) { return ++taken < 3; }));
    EXPECT_EQ(taken, 3);
}

TEST(piece_size, is_clamped_to_what_the_encoder_holds) {
    const bytes_t message = sysex(600);
    // Asking for 0 gives pieces of 1, and asking for 100000 is cut to max_piece. The largest piece
    // of a 600-byte message shows which size was used.
    for (const std::size_t asked : {std::size_t{0}, std::size_t{100000}}) {
        SCOPED_TRACE(asked);
        alsa_seq::event_encoder_t encoder(asked);
        std::size_t largest = 0;
        ASSERT_TRUE(encoder.encode(message.data(), message.size(),
                                   [&largest](const snd_seq_event_t& event) {
                                       largest = std::max<std::size_t>(largest, event.data.ext.len);
                                       return true;
                                   }));
        EXPECT_EQ(largest, asked == 0 ? 1u : alsa_seq::event_encoder_t::max_piece);
    }
}

// Events other clients send that have no byte form of their own.
snd_seq_event_t control_event(snd_seq_event_type_t type, unsigned param, int value,
                              unsigned char channel = 2) {
    // Clearing first leaves every field the test does not set at zero. The default channel of 2 is
    // why the status bytes below read B2.
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = type;
    event.data.control.channel = channel;
    event.data.control.param = param;
    event.data.control.value = value;
    return event;
}

std::string bytes_of(const snd_seq_event_t& event) {
    alsa_seq::short_bytes_t scratch;
    const alsa_seq::bytes_view_t view = alsa_seq::event_bytes(event, scratch);
    return hex(bytes_t(view.data, view.data + view.size));
}

// Worked examples. 0x2001 on controller 7 gives MSB 0x2001>>7 = 0x40 on controller 7 and LSB 0x01
// on controller 7+32 = 0x27. Controller 70 has no LSB partner, so its value goes as one message.
// NRPN 0x0102 splits into 0x02 and 0x02 on controllers 0x63 and 0x62, and the value 0x0304 into
// 0x06 and 0x04 on controllers 0x06 and 0x26.
TEST(event_bytes, fourteen_bit_controllers_and_parameters_become_controller_messages) {
    EXPECT_EQ(bytes_of(control_event(SND_SEQ_EVENT_CONTROL14, 7, 0x2001)), "B2 07 40 B2 27 01");
    EXPECT_EQ(bytes_of(control_event(SND_SEQ_EVENT_CONTROL14, 70, 0x55)), "B2 46 55");
    EXPECT_EQ(bytes_of(control_event(SND_SEQ_EVENT_NONREGPARAM, 0x0102, 0x0304)),
              "B2 63 02 B2 62 02 B2 06 06 B2 26 04");
    EXPECT_EQ(bytes_of(control_event(SND_SEQ_EVENT_REGPARAM, 0, 0x3FFF)),
              "B2 65 00 B2 64 00 B2 06 7F B2 26 7F");
}

TEST(event_bytes, values_out_of_range_and_non_midi_events_give_nothing) {
    // Most cases sit one past a bound: values and controller numbers of 128, channel 16, pitch
    // bend outside -8192..8191, program -1, and 14-bit values of 1<<14 = 16384. PORT_START and
    // ECHO have no MIDI form.
    const snd_seq_event_t cases[] = {
        control_event(SND_SEQ_EVENT_CONTROLLER, 7, 128),
        control_event(SND_SEQ_EVENT_CONTROLLER, 128, 1),
        control_event(SND_SEQ_EVENT_CONTROLLER, 7, 1, 16),
        control_event(SND_SEQ_EVENT_PITCHBEND, 0, 8192),
        control_event(SND_SEQ_EVENT_PITCHBEND, 0, -8193),
        control_event(SND_SEQ_EVENT_PGMCHANGE, 0, -1),
        control_event(SND_SEQ_EVENT_SONGPOS, 0, 1 << 14),
        control_event(SND_SEQ_EVENT_CONTROL14, 7, 1 << 14),
        control_event(SND_SEQ_EVENT_NONREGPARAM, 1 << 14, 0),
        control_event(SND_SEQ_EVENT_PORT_START, 0, 0),
        control_event(SND_SEQ_EVENT_ECHO, 0, 0),
    };
    for (const snd_seq_event_t& event : cases) {
        SCOPED_TRACE(static_cast<int>(event.type));
        EXPECT_EQ(bytes_of(event), "");
    }
    snd_seq_event_t fixed_sysex;
    snd_seq_ev_clear(&fixed_sysex);
    fixed_sysex.type = SND_SEQ_EVENT_SYSEX; // without its variable-length data
    EXPECT_EQ(bytes_of(fixed_sysex), "");
}

} // namespace
