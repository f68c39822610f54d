#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The byte streams the parser benchmarks and the instruction-count driver
// feed to every implementation alike.
struct bench_stream_t {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Back-to-back 108-byte MSCP messages, as the box sends them.
bench_stream_t mscp_stream();
// Two-data-byte channel messages under running status, a new status byte
// every 32 messages.
bench_stream_t running_status_stream();
// The same with a timing clock (0xF8) after every 7 bytes.
bench_stream_t clocked_running_status_stream();

// Bytes handed to a parser per call: small enough that the records of one
// call always fit in a pool of 64.
constexpr std::size_t bench_chunk = 64;
