// The MSCP checks and readers on buffers of any size and content. Where both
// checks pass, the fields read back must rebuild a message that passes both
// checks again and reads back the same.
#include "control/mscp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The digit helpers agree with each other on every pair of bytes.
void check_digits(const std::uint8_t* d) {
    const int high = mscp_hex_value(d[0]);
    const int low = mscp_hex_value(d[1]);
    require(high == -1 || (high >= 0 && high <= 15));
    require((high >= 0) == is_digit(d[0]));
    require((low >= 0) == is_digit(d[1]));
    if (high >= 0 && low >= 0) {
        const std::uint8_t value = mscp_get_hex2(d);
        require(value == ((high << 4) | low));
        std::uint8_t again[2];
        mscp_put_hex2(again, value);
        require(std::memcmp(again, d, 2) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 2) {
        check_digits(data);
    }
    // An exact-size copy, so that any read past the end is caught.
    const std::vector<std::uint8_t> buffer(data, data + size);
    const std::uint8_t* msg = buffer.data();
    const int n = static_cast<int>(size);
    const int header = mscp_check_header(msg, n);
    require(header <= 0 && header >= -6);
    if (header != 0) {
        return 0;
    }
    const int body = mscp_check_message(msg, n);
    require(body <= 0 && body >= -17);
    if (body != 0) {
        return 0;
    }

    const int type = mscp_get_type(msg);
    const std::uint32_t id = mscp_get_id(msg);
    const std::uint32_t address = mscp_get_address(msg);
    const std::uint8_t length = mscp_get_length(msg);
    require(type >= 1 && type <= 6); // the check admits only the six codes
    require(length <= mscp_max_payload);
    std::uint8_t payload[mscp_max_payload];
    require(mscp_get_payload(msg, payload) == payload);
    require(mscp_get_payload(msg, nullptr) == msg + 39);
    require(std::memcmp(payload, msg + 39, length) == 0);

    std::uint8_t rebuilt[mscp_message_size];
    require(mscp_build(rebuilt, mscp_get_hex2(msg + 9), mscp_get_hex2(msg + 12), type, id, address,
                       payload, length) == 0);
    require(mscp_check_header(rebuilt, mscp_message_size) == 0);
    require(mscp_check_message(rebuilt, mscp_message_size) == 0);
    require(mscp_get_type(rebuilt) == type);
    require(mscp_get_id(rebuilt) == id);
    require(mscp_get_address(rebuilt) == address);
    require(mscp_get_length(rebuilt) == length);
    require(std::memcmp(rebuilt + 39, payload, length) == 0);
    // Every field after the version reads the same, digit for digit.
    require(std::memcmp(rebuilt + 8, msg + 8, 39 - 8) == 0);
    return 0;
}
