/*
 * Builds the three benchmark streams from fixed patterns, so every run and every implementation
 * gets the same bytes. Each stream stops before its next message would pass 64 KiB, and the
 * clocked stream is derived from the plain running-status one.
 */
#include "bench_streams.h"

#include "control/mscp.h"

#include <cstdlib>

namespace {

constexpr std::size_t stream_size = 64 * 1024;

} // namespace

bench_stream_t mscp_stream() {
    bench_stream_t s{"mscp", {}};
    std::uint8_t payload[mscp_max_payload];
    for (std::size_t i = 0; i < sizeof payload; ++i) {
        // The payload cycles through 16 hex digit characters.
        payload[i] = static_cast<std::uint8_t>("0123456789ABCDEF"[i % 16]);
    }
    std::uint8_t msg[mscp_message_size];
    // Ids start at 1. Odd ids carry the full payload and even ids carry none, while every message
    // keeps the same size. A failed build aborts.
    for (std::uint32_t id = 1; s.bytes.size() + mscp_message_size <= stream_size; ++id) {
        const auto length = static_cast<std::uint8_t>(id % 2 == 0 ? 0 : mscp_max_payload);
        if (mscp_build(msg, 0x01, 0x00, mscp_type_rs, id, 0x10004, payload, length) != 0) {
            std::abort();
        }
        s.bytes.insert(s.bytes.end(), msg, msg + mscp_message_size);
    }
    return s;
}

bench_stream_t running_status_stream() {
    bench_stream_t s{"running_status", {}};
    const std::uint8_t statuses[] = {0x90, 0xB3, 0x80, 0xE7};
    for (int message = 0; s.bytes.size() + 3 <= stream_size; ++message) {
        // A status byte comes every 32 messages, cycling through four: message 0 gets 0x90,
        // message 32 gets 0xB3, message 64 gets 0x80.
        if (message % 32 == 0) {
            s.bytes.push_back(statuses[(message / 32) % 4]);
        }
        s.bytes.push_back(static_cast<std::uint8_t>(message & 0x7F));
        s.bytes.push_back(static_cast<std::uint8_t>((message * 5) & 0x7F));
    }
    return s;
}

bench_stream_t clocked_running_status_stream() {
    bench_stream_t s{"running_status_clocked", {}};
    const bench_stream_t plain = running_status_stream();
    for (std::size_t i = 0; i < plain.bytes.size(); ++i) {
        s.bytes.push_back(plain.bytes[i]);
        // A clock byte follows plain bytes at indexes 6, 13, 20 and so on, after every seventh
        // byte.
        if (i % 7 == 6) {
            s.bytes.push_back(0xF8);
        }
    }
    return s;
}
