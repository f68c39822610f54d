#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulated_box {

// One message that reached the box, as the box took it.
struct received_t {
    // A 108-byte message that passes every MSCP check; only then are the
    // fields below set.
    bool valid = false;
    std::vector<std::uint8_t> bytes;

    int type = 0;
    // The two letters, e.g. "CH".
    std::string command;
    int source = 0;
    int destination = 0;
    std::uint32_t id = 0;
    std::uint32_t address = 0;
    // Exactly the payload length's bytes.
    std::string payload;
};

} // namespace emulated_box
