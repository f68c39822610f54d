/*
 * Parses received MIDI bytes one at a time into callback notifications, keeping parse state in
 * input_stream_t across calls. feed routes each byte: real-time bytes go straight out, bytes
 * inside a SysEx are written into the front queued buffer, status bytes set how many data bytes to
 * expect, and data bytes complete a short message. Buffers leave the queue only through pop_done,
 * so each returned header is unlinked and marked done before its event is added to `out`.
 */
#include "platform/layer/input_stream.h"

#include "platform/status_bytes.h"

namespace mm_layer_detail {
namespace {

// Packs as a Windows short message, status in the low byte: 0x90, 0x3C, 0x64 gives 0x643C90.
mm::DWORD_PTR pack(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return static_cast<mm::DWORD_PTR>(status) | (static_cast<mm::DWORD_PTR>(data1) << 8) |
           (static_cast<mm::DWORD_PTR>(data2) << 16);
}

mm::DWORD_PTR header_param(mm::MIDIHDR* header) {
    return reinterpret_cast<mm::DWORD_PTR>(header);
}

} // namespace

void input_stream_t::feed(std::uint8_t byte, header_queue_t& buffers, in_events_t& out) {
    if (byte >= 0xF8) {
        // Real-time bytes may sit anywhere, even inside a SysEx; they change nothing.
        out.add(mm::MIM_DATA, pack(byte, 0, 0));
        return;
    }
    if (in_sysex) {
        // Data bytes and the closing 0xF7 stay in the SysEx; any other status byte cuts it short.
        if (byte < 0x80 || byte == 0xF7) {
            put_sysex_byte(byte, buffers, out);
            in_sysex = byte != 0xF7;
            return;
        }
        // The broken SysEx is handed back first, then the same byte is parsed below as a new
        // status.
        end_broken_sysex(buffers, out);
    }
    if (byte == 0xF0) {
        in_sysex = true;
        status = 0;
        running = false;
        put_sysex_byte(byte, buffers, out);
    } else if (byte >= 0x80) {
        feed_status(byte, out);
    } else {
        feed_data(byte, out);
    }
}

void input_stream_t::stop(header_queue_t& buffers, in_events_t& out) {
    // Only a buffer holding at least one byte is returned; an empty front buffer stays queued.
    if (!buffers.empty() && buffers.front()->dwBytesRecorded > 0) {
        out.add(mm::MIM_LONGDATA, header_param(buffers.pop_done()));
    }
    *this = input_stream_t{};
}

void input_stream_t::put_sysex_byte(std::uint8_t byte, header_queue_t& buffers, in_events_t& out) {
    if (buffers.empty()) {
        return; // no buffer queued: the byte is lost
    }
    mm::MIDIHDR* buffer = buffers.front();
    buffer->lpData[buffer->dwBytesRecorded++] = static_cast<char>(byte);
    // A full buffer is returned even in mid-SysEx, and the next byte goes into the following
    // queued buffer; dwBytesRecorded starts at 0 when added, so the write stays inside lpData.
    if (byte == 0xF7 || buffer->dwBytesRecorded == buffer->dwBufferLength) {
        out.add(mm::MIM_LONGDATA, header_param(buffers.pop_done()));
    }
}

void input_stream_t::end_broken_sysex(header_queue_t& buffers, in_events_t& out) {
    in_sysex = false;
    if (!buffers.empty() && buffers.front()->dwBytesRecorded > 0) {
        out.add(mm::MIM_LONGERROR, header_param(buffers.pop_done()));
    }
}

void input_stream_t::feed_status(std::uint8_t byte, in_events_t& out) {
    data_count = 0;
    const int needed = status_bytes::data_bytes_after(byte);
    if (byte < 0xF0) {
        status = byte;
        running = true;
        data_needed = needed;
        return;
    }
    running = false;
    status = 0;
    if (needed > 0) { // time code, song position, song select
        status = byte;
        data_needed = needed;
    } else if (needed == 0) { // tune request
        out.add(mm::MIM_DATA, pack(byte, 0, 0));
    } else { // 0xF4, 0xF5 undefined, 0xF7 outside a SysEx
        out.add(mm::MIM_ERROR, pack(byte, 0, 0));
    }
}

void input_stream_t::feed_data(std::uint8_t byte, in_events_t& out) {
    if (status == 0) {
        out.add(mm::MIM_ERROR, pack(byte, 0, 0));
        return;
    }
    data[data_count++] = byte;
    if (data_count < data_needed) {
        return;
    }
    // Running status example: 0x90 0x3C 0x64 0x3E 0x00 yields two messages, the second reusing
    // 0x90 without a new status byte.
    out.add(mm::MIM_DATA, pack(status, data[0], data_needed == 2 ? data[1] : 0));
    data_count = 0;
    // System common status does not run on, so a further data byte finds status 0 and is reported
    // as MIM_ERROR.
    if (!running) {
        status = 0;
    }
}

} // namespace mm_layer_detail
