#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// What the kernel tests share: patience sized for a VM under software
// emulation, and whether the box's client is on the sequencer.
namespace kernel_test {

using namespace std::chrono_literals;

constexpr auto patience = 60s;

// Polls `condition` every 50 ms until it holds; false once `timeout` has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = patience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The kernel's own list of sequencer clients names the box's client, as
// `Client 128 : "TCAT Dice EVM Platform" [User Legacy]`.
inline bool boxClientListed() {
    std::ifstream clients("/proc/asound/seq/clients");
    std::string line;
    while (std::getline(clients, line)) {
        if (line.rfind("Client ", 0) == 0 &&
            line.find(": \"TCAT Dice EVM Platform\"") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The line the box prints when every capsule gets the same gain code.
inline std::string gainTableLine(int code) {
    char line[64];
    std::snprintf(line, sizeof line, "gain table 32 × %d (%.1f dB)\n", code, code * 0.5 - 97.5);
    return line;
}

} // namespace kernel_test
