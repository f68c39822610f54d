#pragma once

#include <cstdint>

// MSCP: the fixed-layout text protocol carried in 108-byte SysEx messages.
// Plain stateless functions over byte buffers; safe on any thread.

constexpr int mscp_message_size = 108;
constexpr int mscp_max_payload = 64;

// Type numbers of the two-letter command codes.
enum mscp_type : int {
    mscp_type_unknown = 0,
    mscp_type_rq = 1,
    mscp_type_rs = 2,
    mscp_type_ch = 3,
    mscp_type_cf = 4,
    mscp_type_er = 5,
    mscp_type_al = 6,
};

// 0..15 for "0".."9", "A".."F"; -1 for anything else, lower case included.
int mscp_hex_value(std::uint8_t c);
std::uint8_t mscp_get_hex2(const std::uint8_t* digits);
std::uint32_t mscp_get_hex8(const std::uint8_t* digits);
void mscp_put_hex2(std::uint8_t* dest, unsigned value);
void mscp_put_hex8(std::uint8_t* dest, std::uint32_t value);

// 0, -1 when the length exceeds 64 (buffer untouched), -3 for a type not 1..6.
[[nodiscard]] int mscp_build(std::uint8_t* msg, int source, int destination, int type,
                             std::uint32_t id, std::uint32_t address, const void* payload,
                             std::uint8_t length);

// 0 or -1..-6; then 0 or -1..-17. Only when both give 0 may the readers be used.
[[nodiscard]] int mscp_check_header(const std::uint8_t* msg, int size);
[[nodiscard]] int mscp_check_message(const std::uint8_t* msg, int size);

int mscp_get_type(const std::uint8_t* msg);
std::uint32_t mscp_get_id(const std::uint8_t* msg);
std::uint32_t mscp_get_address(const std::uint8_t* msg);
std::uint8_t mscp_get_length(const std::uint8_t* msg);
// With a destination: copies exactly the encoded length and returns it.
// With null: a pointer to the payload area inside the message.
const std::uint8_t* mscp_get_payload(const std::uint8_t* msg, std::uint8_t* dest);
