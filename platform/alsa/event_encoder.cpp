/*
 * Parses a byte stream, one byte at a time, into ALSA sequencer events. feed sorts each byte as
 * real time, SysEx, status or data. Status and data bytes build a channel or system common message
 * in message_data until the count from status_bytes is met. SysEx bytes gather in piece_bytes
 * until F7 arrives or the piece limit is reached. Each finished message or piece goes into the
 * two-slot outbox through add_event, which the header's hand_over empties after every byte.
 */
#include "platform/alsa/event_encoder.h"

#include "platform/status_bytes.h"

#include <algorithm>

namespace alsa_seq {
namespace {

// Called only with bytes from F8 up; FD, which MIDI leaves undefined, becomes NONE and feed drops
// it.
snd_seq_event_type_t realtime_type(std::uint8_t byte) {
    switch (byte) {
    case 0xF8:
        return SND_SEQ_EVENT_CLOCK;
    case 0xF9:
        return SND_SEQ_EVENT_TICK;
    case 0xFA:
        return SND_SEQ_EVENT_START;
    case 0xFB:
        return SND_SEQ_EVENT_CONTINUE;
    case 0xFC:
        return SND_SEQ_EVENT_STOP;
    case 0xFE:
        return SND_SEQ_EVENT_SENSING;
    case 0xFF:
        return SND_SEQ_EVENT_RESET;
    default:
        return SND_SEQ_EVENT_NONE;
    }
}

} // namespace

// A piece of 0 becomes 1 and anything over 256 becomes 256, so piece_bytes cannot overflow.
event_encoder_t::event_encoder_t(std::size_t piece)
    : outbox{}, piece_bytes{}, piece_limit(std::clamp<std::size_t>(piece, 1, max_piece)) {}

void event_encoder_t::feed(std::uint8_t byte) {
    if (byte >= 0xF8) {
        // Real time: out at once, after the SysEx bytes that came before it.
        if (piece_size > 0) {
            end_piece();
        }
        const snd_seq_event_type_t type = realtime_type(byte);
        if (type != SND_SEQ_EVENT_NONE) {
            add_event(type);
        }
    } else if (byte == 0xF0 || (in_sysex && byte < 0x80) || (in_sysex && byte == 0xF7)) {
        feed_sysex(byte);
    } else if (byte >= 0x80) {
        feed_status(byte);
    } else {
        feed_data(byte);
    }
}

void event_encoder_t::feed_sysex(std::uint8_t byte) {
    if (byte == 0xF0) {
        if (piece_size > 0) {
            end_piece(); // the SysEx before it was never closed
        }
        in_sysex = true;
        // The SysEx interrupts any message being built, and running status ends.
        status = 0;
    }
    piece_bytes[piece_size++] = byte;
    if (byte == 0xF7) {
        in_sysex = false;
    }
    // Example: with limit 4, F0 01 02 03 04 05 F7 makes the pieces F0 01 02 03 and 04 05 F7.
    if (byte == 0xF7 || piece_size == piece_limit) {
        end_piece();
    }
}

void event_encoder_t::feed_status(std::uint8_t byte) {
    if (in_sysex) {
        // A status byte ends a SysEx cut short; what it held still goes out.
        if (piece_size > 0) {
            end_piece();
        }
        in_sysex = false;
    }
    const int length = status_bytes::data_bytes_after(byte);
    if (length < 0) {
        status = 0; // F4, F5, a stray F7: no message, and running status ends
        return;
    }
    status = byte;
    needed = length;
    have = 0;
    // A message with no data bytes goes out at once and, being system common, leaves no running
    // status.
    if (needed == 0) {
        add_message();
        status = 0;
    }
}

void event_encoder_t::feed_data(std::uint8_t byte) {
    // Data bytes with no status before them, or after running status has ended, are dropped.
    if (status == 0) {
        return;
    }
    // Relies on needed being at most 2, the size of message_data.
    message_data[have++] = byte;
    if (have < needed) {
        return;
    }
    add_message();
    // Keeping status while resetting have is running status. Example: 90 3C 40 3E 40 makes two
    // note-on events.
    have = 0;
    if (status >= 0xF0) {
        status = 0; // system common messages have no running status
    }
}

void event_encoder_t::end_piece() {
    // The event points into piece_bytes, so it must be handed over before more SysEx bytes arrive;
    // resetting piece_size lets the next piece reuse the buffer.
    snd_seq_event_t& event = add_event(SND_SEQ_EVENT_SYSEX);
    event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    event.data.ext.len = static_cast<unsigned>(piece_size);
    event.data.ext.ptr = piece_bytes;
    piece_size = 0;
}

void event_encoder_t::add_message() {
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    // Channel messages are chosen by their high nibble, system common messages by the whole byte.
    switch (status < 0xF0 ? status & 0xF0 : status) {
    case 0x80:
    case 0x90:
    case 0xA0: {
        snd_seq_event_t& event = add_event((status & 0xF0) == 0x80   ? SND_SEQ_EVENT_NOTEOFF
                                           : (status & 0xF0) == 0x90 ? SND_SEQ_EVENT_NOTEON
                                                                     : SND_SEQ_EVENT_KEYPRESS);
        event.data.note.channel = channel;
        event.data.note.note = message_data[0];
        event.data.note.velocity = message_data[1];
        break;
    }
    case 0xB0: {
        snd_seq_event_t& event = add_event(SND_SEQ_EVENT_CONTROLLER);
        event.data.control.channel = channel;
        event.data.control.param = message_data[0];
        event.data.control.value = message_data[1];
        break;
    }
    case 0xC0:
    case 0xD0: {
        snd_seq_event_t& event =
            add_event((status & 0xF0) == 0xC0 ? SND_SEQ_EVENT_PGMCHANGE : SND_SEQ_EVENT_CHANPRESS);
        event.data.control.channel = channel;
        event.data.control.value = message_data[0];
        break;
    }
    case 0xE0: {
        snd_seq_event_t& event = add_event(SND_SEQ_EVENT_PITCHBEND);
        event.data.control.channel = channel;
        // Low seven bits first, recentred on 0. Example: 00 40 gives 8192 - 8192 = 0.
        event.data.control.value = (message_data[0] | (message_data[1] << 7)) - 8192;
        break;
    }
    case 0xF1:
        add_event(SND_SEQ_EVENT_QFRAME).data.control.value = message_data[0];
        break;
    case 0xF2:
        add_event(SND_SEQ_EVENT_SONGPOS).data.control.value =
            message_data[0] | (message_data[1] << 7);
        break;
    case 0xF3:
        add_event(SND_SEQ_EVENT_SONGSEL).data.control.value = message_data[0];
        break;
    case 0xF6:
        add_event(SND_SEQ_EVENT_TUNE_REQUEST);
        break;
    // Any other status makes no event.
    default:
        break;
    }
}

snd_seq_event_t& event_encoder_t::add_event(snd_seq_event_type_t type) {
    // ready counts the events made since the last hand_over; feed makes at most two per byte, the
    // outbox's size.
    snd_seq_event_t& event = outbox[ready++];
    // Clearing zeroes every field not set below, addresses included, for the caller to fill.
    snd_seq_ev_clear(&event);
    event.type = type;
    return event;
}

} // namespace alsa_seq
