#pragma once

#include <cstdint>

// Bytes of memory private to this process (the private bytes on Windows,
// anonymous resident memory elsewhere); 0 when the system will not say.
[[nodiscard]] std::uint64_t process_private_bytes();

// Ends the process with `status` at once, everything printed already flushed.
// On Windows without unloading the system's libraries: wine's MIDI driver
// can crash while it is unloaded at exit, which would hide the status.
[[noreturn]] void end_process(int status);
