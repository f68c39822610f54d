/*
 * Turns one ALSA sequencer event back into the MIDI bytes it stands for. A writer_t appends bytes
 * into the caller's short_bytes_t scratch and returns a view of what it wrote, so the result lasts
 * only as long as that scratch. event_bytes checks each field against MIDI's range before it
 * writes anything, and returns an empty view when a field is out of range. Two helpers build the
 * forms that take several messages: a 14-bit controller becomes one or two controller messages,
 * and a registered or non-registered parameter becomes four. SysEx events are not copied: the view
 * points at the event's own external data.
 */
#include "platform/alsa/event_bytes.h"

namespace alsa_seq {
namespace {

class writer_t {
public:
    explicit writer_t(short_bytes_t& to) : out(to) {}
    // Keeps only the low eight bits; callers stay within the twelve bytes of data, as the longest
    // sequence written here is four controller messages.
    void put(unsigned value) { out.data[size++] = static_cast<std::uint8_t>(value & 0xFFU); }
    // The value is masked to its low seven bits, which lets callers pass a whole 14-bit value for
    // its low half; the channel and number must already be in range.
    void controller(unsigned channel, unsigned number, unsigned value) {
        put(0xB0U | channel);
        put(number);
        put(value & 0x7FU);
    }
    bytes_view_t view() const { return bytes_view_t{out.data, size}; }

private:
    short_bytes_t& out;
    std::size_t size = 0;
};

// True for 0 through limit - 1; the value is signed, so negative event values fail too.
bool fits(int value, int limit) {
    return value >= 0 && value < limit;
}

// A 14-bit controller: its number below 32 carries the high seven bits and
// number + 32 the low ones; numbers from 32 up are plain 7-bit controllers.
bytes_view_t control14(const snd_seq_ev_ctrl_t& control, writer_t& out) {
    // Numbers from 128 up and values from 16384 up make no message.
    if (control.param >= 128 || !fits(control.value, 1 << 14)) {
        return {};
    }
    const auto value = static_cast<unsigned>(control.value);
    // Example: param 7 and value 1000 give controller 7 = 1000 >> 7 = 7, then controller 39 = 1000
    // & 0x7F = 104.
    if (control.param < 32) {
        out.controller(control.channel, control.param, value >> 7);
        out.controller(control.channel, control.param + 32, value);
    } else {
        // Only the value's low seven bits go out here: value 1000 sends 104.
        out.controller(control.channel, control.param, value);
    }
    return out.view();
}

// A registered or non-registered parameter: its number, then data entry.
bytes_view_t parameter(const snd_seq_ev_ctrl_t& control, unsigned msb_number, writer_t& out) {
    if (control.param >= (1U << 14) || !fits(control.value, 1 << 14)) {
        return {};
    }
    const auto value = static_cast<unsigned>(control.value);
    // msb_number is 99 or 101, so its partner for the low half is 98 or 100; data entry follows on
    // 6 and 38. Example: param 300 and value 5 on 101 give 101 = 2, 100 = 44, 6 = 0, 38 = 5.
    out.controller(control.channel, msb_number, control.param >> 7);
    out.controller(control.channel, msb_number - 1, control.param);
    out.controller(control.channel, 6, value >> 7);
    out.controller(control.channel, 38, value);
    return out.view();
}

} // namespace

bytes_view_t event_bytes(const snd_seq_event_t& event, short_bytes_t& scratch) {
    writer_t out(scratch);
    const snd_seq_ev_note_t& note = event.data.note;
    const snd_seq_ev_ctrl_t& control = event.data.control;
    // Note events keep their channel in data.note and the other channel events in data.control;
    // system messages never look at this.
    const bool channel_ok = event.type == SND_SEQ_EVENT_NOTEON ||
                                    event.type == SND_SEQ_EVENT_NOTEOFF ||
                                    event.type == SND_SEQ_EVENT_KEYPRESS
                                ? note.channel < 16
                                : control.channel < 16;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS: {
        if (!channel_ok || note.note >= 128 || note.velocity >= 128) {
            return {};
        }
        // Note-off, note-on and key pressure differ only in the status nibble.
        const unsigned status = event.type == SND_SEQ_EVENT_NOTEON    ? 0x90U
                                : event.type == SND_SEQ_EVENT_NOTEOFF ? 0x80U
                                                                      : 0xA0U;
        out.put(status | note.channel);
        out.put(note.note);
        out.put(note.velocity);
        return out.view();
    }
    case SND_SEQ_EVENT_CONTROLLER:
        if (!channel_ok || control.param >= 128 || !fits(control.value, 128)) {
            return {};
        }
        out.controller(control.channel, control.param, static_cast<unsigned>(control.value));
        return out.view();
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
        if (!channel_ok || !fits(control.value, 128)) {
            return {};
        }
        out.put((event.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0U : 0xD0U) | control.channel);
        out.put(static_cast<unsigned>(control.value));
        return out.view();
    case SND_SEQ_EVENT_PITCHBEND: {
        // Pitch bend is signed around 0: -8192..8191 maps to 0..16383, sent low seven bits first.
        // Example: 0 becomes 8192, giving E0 00 40.
        if (!channel_ok || !fits(control.value + 8192, 1 << 14)) {
            return {};
        }
        const auto value = static_cast<unsigned>(control.value + 8192);
        out.put(0xE0U | control.channel);
        out.put(value & 0x7FU);
        out.put(value >> 7);
        return out.view();
    }
    case SND_SEQ_EVENT_CONTROL14:
        return channel_ok ? control14(control, out) : bytes_view_t{};
    case SND_SEQ_EVENT_NONREGPARAM:
        return channel_ok ? parameter(control, 99, out) : bytes_view_t{};
    case SND_SEQ_EVENT_REGPARAM:
        return channel_ok ? parameter(control, 101, out) : bytes_view_t{};
    // A 14-bit position with no channel, sent low seven bits first like pitch bend.
    case SND_SEQ_EVENT_SONGPOS:
        if (!fits(control.value, 1 << 14)) {
            return {};
        }
        out.put(0xF2);
        out.put(static_cast<unsigned>(control.value) & 0x7FU);
        out.put(static_cast<unsigned>(control.value) >> 7);
        return out.view();
    case SND_SEQ_EVENT_SONGSEL:
    case SND_SEQ_EVENT_QFRAME:
        if (!fits(control.value, 128)) {
            return {};
        }
        out.put(event.type == SND_SEQ_EVENT_SONGSEL ? 0xF3 : 0xF1);
        out.put(static_cast<unsigned>(control.value));
        return out.view();
    // Messages with no data bytes have nothing to check.
    case SND_SEQ_EVENT_TUNE_REQUEST:
        out.put(0xF6);
        return out.view();
    case SND_SEQ_EVENT_CLOCK:
        out.put(0xF8);
        return out.view();
    case SND_SEQ_EVENT_TICK:
        out.put(0xF9);
        return out.view();
    case SND_SEQ_EVENT_START:
        out.put(0xFA);
        return out.view();
    case SND_SEQ_EVENT_CONTINUE:
        out.put(0xFB);
        return out.view();
    case SND_SEQ_EVENT_STOP:
        out.put(0xFC);
        return out.view();
    case SND_SEQ_EVENT_SENSING:
        out.put(0xFE);
        return out.view();
    case SND_SEQ_EVENT_RESET:
        out.put(0xFF);
        return out.view();
    // Only variable-length events keep their bytes outside the event; the view aliases
    // event.data.ext, so it is valid only while that data is.
    case SND_SEQ_EVENT_SYSEX:
        if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE ||
            event.data.ext.ptr == nullptr) {
            return {};
        }
        return bytes_view_t{static_cast<const std::uint8_t*>(event.data.ext.ptr),
                            event.data.ext.len};
    // Announcements, queue control and any other type make no bytes.
    default:
        return {};
    }
}

} // namespace alsa_seq
