#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// How the interface box's MIDI ports are recognised by name. Plain C++, so
// that every program that looks for the box, with or without Qt, uses the one
// rule.
namespace box_port {

// The name Windows lists the box's ports under. On Linux the FireWire driver
// names the sequencer ports after the box's nickname, which is this unless
// someone changed it.
inline constexpr char default_name[] = "TCAT Dice EVM Platform";

// True when `port` is `wanted` exactly (as on Windows) or `wanted` followed
// by " MIDI " and a port number (the Linux form, "<nickname> MIDI 1").
// Case-sensitive; anything else after `wanted` does not match. The MIDI API
// cuts port names to 31 characters, so a port name of exactly that length
// matches when it is the start of one of those two forms.
[[nodiscard]] bool matches(const std::string& port, const std::string& wanted);

// Position of the last port in `ports` that matches `wanted`, none when no
// port does. The last one wins: on Windows the last of several same-named
// ports, on Linux the box's last-listed MIDI port.
[[nodiscard]] std::optional<std::size_t> last_match(const std::vector<std::string>& ports,
                                                    const std::string& wanted);

// One line, without a line end, for a user whose box was not found: what was
// looked for and which ports of that `direction` ("input" or "output") there
// are, so that "no such port" can be told from a box that fell silent.
[[nodiscard]] std::string describe_missing(const std::string& wanted, const std::string& direction,
                                           const std::vector<std::string>& ports);

} // namespace box_port
