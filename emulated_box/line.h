#pragma once

#include <cstddef>
#include <cstdint>

namespace emulated_box {

// Where the box's bytes go on their way to the program.
class line_t {
public:
    virtual ~line_t() = default;
    // One message, or one run of stray bytes, as the box puts it on the line.
    virtual void send(const std::uint8_t* data, std::size_t size) = 0;
};

} // namespace emulated_box
