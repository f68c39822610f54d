#pragma once

#include "platform/layer/header_queue.h"
#include "platform/mm_api.h"

#include <cstdint>

namespace mm_layer_detail {

// One notification for the input callback, without its time stamp.
struct in_event_t {
    mm::UINT notification;
    mm::DWORD_PTR param1; // a packed short message or a returned header
};

// At most two per byte: a broken SysEx handed back, then what the byte made.
struct in_events_t {
    in_event_t events[2];
    int count = 0;
    void add(mm::UINT notification, mm::DWORD_PTR param1) {
        events[count++] = in_event_t{notification, param1};
    }
};

// Turns the bytes that reach an open, started input port into notifications,
// as a Windows driver does: short messages (running status resolved, real-time
// bytes passed on at once, even inside a SysEx), SysEx bytes written into the
// queued receive buffers in order, a buffer returned when it is full or holds
// the closing 0xF7, a buffer holding a SysEx cut short by a status byte
// returned as a long error, and bytes that make no message reported as errors.
// SysEx bytes that find no queued buffer are lost.
class input_stream_t {
public:
    void feed(std::uint8_t byte, header_queue_t& buffers, in_events_t& out);
    // Input stopped: a partly filled buffer is returned with what it holds.
    void stop(header_queue_t& buffers, in_events_t& out);

private:
    void put_sysex_byte(std::uint8_t byte, header_queue_t& buffers, in_events_t& out);
    void end_broken_sysex(header_queue_t& buffers, in_events_t& out);
    void feed_status(std::uint8_t byte, in_events_t& out);
    void feed_data(std::uint8_t byte, in_events_t& out);

    bool in_sysex = false;
    std::uint8_t status = 0; // 0: no status to add data bytes to
    bool running = false;    // `status` stays after a complete message
    int data_needed = 0;
    int data_count = 0;
    std::uint8_t data[2] = {0, 0};
};

} // namespace mm_layer_detail
