#pragma once

#include "control/CDaruControl.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The control thread as a command-line program drives it: started once, the
// start-up dialogue waited for, then one gain table sent and its answer
// waited for. What the window learns from queued signals this class collects
// where they are emitted, so that the caller can simply wait; nothing here
// needs an event loop.
class CBoxSession : public CDaruControl {
public:
    using clock = std::chrono::steady_clock;

    // What the start-up dialogue reported; -1 where no answer came.
    struct Report {
        // 1 the box reported a non-zero status, 0 a zero status.
        int boxStatus = -1;
        // 1, 2 or 3 as reported, -2 any other report.
        int boxState = -1;
        int arrayPresent = -1;
        // 1 read and decoded, 0 rejected.
        int calibrationLoaded = -1;
    };

    enum class Outcome {
        Done,
        // The ports were not found or did not open, or left the list later.
        NotFound,
        // The box left a message unanswered until the connection counted as lost.
        Silent,
        TimedOut,
        // The table could not be sent at all.
        SendFailed,
    };

    // Looks for the box on the ports of that name (box_port::matches).
    explicit CBoxSession(const std::string& boxPortName);
    // Stops the thread before the members its signals reach go away.
    ~CBoxSession() override;

    // Starts the thread and waits until the start-up dialogue has ended:
    // every question asked at start-up answered, the calibration read or
    // rejected when the array is there.
    [[nodiscard]] Outcome startUp(clock::time_point deadline);
    [[nodiscard]] Report report() const;
    // The decoded calibration in dB, capsule 0 first; empty before one is loaded.
    [[nodiscard]] std::vector<float> capsuleOffsetsDb();

    // Send the gain table as the window does and wait for the box's answer to it.
    [[nodiscard]] Outcome setGainAndConfirm(float gainDb, bool calibrated,
                                            clock::time_point deadline);
    [[nodiscard]] Outcome muteAndConfirm(clock::time_point deadline);

private:
    enum class Lost { No, NotFound, Silent };

    void onConfirmed(int cmd, int value);
    void onConnectionProblems();
    [[nodiscard]] bool startUpOver() const;
    // How the connection was lost, if it was.
    [[nodiscard]] std::optional<Outcome> lostOutcome() const;
    template <class Send>
    [[nodiscard]] Outcome sendAndConfirm(Send send, clock::time_point deadline);

    mutable std::mutex mutex;
    std::condition_variable changed;
    Report heard;
    Lost lost = Lost::No;
};
