#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The bytes of the sequencer events that reach the box, turned back into the
// whole messages the box takes one at a time: SysEx pieces joined, every
// other event's bytes passed on as they come (real-time bytes also in the
// middle of a SysEx).
class message_assembler_t {
public:
    using take_t = std::function<void(const std::uint8_t* data, std::size_t size)>;

    explicit message_assembler_t(take_t to_take) : take(std::move(to_take)) {}

    // The bytes of one event.
    void add(const std::uint8_t* data, std::size_t size);

private:
    // A SysEx longer than this is no message the box knows; it is dropped.
    static constexpr std::size_t longest_sysex = 65536;

    take_t take;
    std::vector<std::uint8_t> sysex;
    bool in_sysex = false;
};
