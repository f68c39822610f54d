#pragma once

#include <string>
#include <vector>

// The array's calibration record: the state of reading it in pieces, the
// collected bytes as hex text, and the per-capsule offsets decoded from it.
// `loaded` and `capsuleOffsets` are shared with the thread that sets gains;
// everything else belongs to the thread that reads the record.
struct CalibrationData {
    // The record format and the collected block length this program decodes.
    static constexpr int Format = 1;
    static constexpr int BlockLength = 65;
    static constexpr int BlockVersion = 1;
    // Offsets are in units of 1/4096 dB.
    static constexpr float OffsetUnitsPerDb = 4096.0f;
    static constexpr float MaxOffsetDb = 16.0f;

    bool loaded = false;
    int format = -1;
    int blockLength = 0;
    int readOffset = 0;
    int collected = 0;
    std::string hexText;
    std::vector<float> capsuleOffsets;

    // A first piece was accepted and the record is not complete yet: only
    // then may a later piece add to `hexText`.
    [[nodiscard]] bool reading() const;

    // 0 decoded: the first time the 32 offsets go to `capsuleOffsets` and
    // `loaded` is set, later records leave them as they are; 1 rejected,
    // nothing changed. The caller holds the lock that guards
    // `loaded` and `capsuleOffsets`.
    [[nodiscard]] int parseText();
};
