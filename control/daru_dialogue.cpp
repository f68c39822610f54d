#include "control/CDaruControl.h"
#include "control/hex_number.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// Record bytes asked for per calibration piece; one piece fills a payload.
constexpr int PieceBytes = 32;
// Calibration pieces are answered at 0x80000 plus an offset of at most 0xFFFF.
constexpr unsigned AddressBlockMask = 0xFFFF0000u;
constexpr int PieceOffsetMask = 0xFFFF;
// Payload characters of the first piece: the record's format number and its
// length L, then the bytes to collect.
constexpr int FormatAt = 34;
constexpr int LengthAt = 36;
constexpr int BlockAt = 38;
// L counts three bytes that are not collected.
constexpr int LengthOverhead = 3;

constexpr int BoxStateMin = 1;
constexpr int BoxStateMax = 3;
constexpr int BoxStateOther = -2;
constexpr int MicSetupValue = 0x1FE;

constexpr float MinGainDb = -97.5f;
constexpr float MaxGainDb = 30.0f;
// Below this a gain snaps to the lowest code, not to the nearest step.
constexpr float LowGainThresholdDb = -97.0f;
constexpr float MuteGainDb = -98.0f;

} // namespace

int CDaruControl::handleMessage(int address, const char* payload, int length, int type) {
    (void)type; // every valid command code is taken alike
    if (payload == nullptr || length < 0) {
        length = 0;
        payload = "";
    }
    if ((static_cast<unsigned>(address) & AddressBlockMask) == AddrCalibration) {
        return readCalibration(address & PieceOffsetMask, std::string(payload, payload + length));
    }
    const int value = readHexNumber(payload, length);
    int result = 0;
    switch (address) {
    case AddrBoxStatus:
        if (value != 0) {
            boxPresent = 1;
            result = sendRequest(AddrBoxState, NodeBox);
            emit msgConfirmed(AddrBoxStatus, 1);
        } else {
            boxPresent = 0;
            boxState = 0;
            emit msgConfirmed(AddrBoxStatus, 0);
        }
        break;
    case AddrBoxState:
        boxState = value >= BoxStateMin && value <= BoxStateMax ? value : BoxStateOther;
        emit msgConfirmed(AddrBoxState, boxState);
        break;
    case AddrMicStatus:
        if (value != 0) {
            micPresent = 1;
            (void)sendValue(AddrMicSetup, NodeMic, MicSetupValue);
            (void)sendRequest(AddrCalibration, NodeMic);
            result = sendTable(AddrAuxTable, NodeMic, std::vector<int>(MaxTableCodes, 0));
            emit msgConfirmed(AddrMicStatus, 1);
        } else {
            micPresent = 0;
            emit msgConfirmed(AddrMicStatus, 0);
        }
        break;
    default:
        break;
    }
    return result;
}

int CDaruControl::readCalibration(int offset, std::string payload) {
    const int size = static_cast<int>(payload.size());
    if (offset == 0) {
        calibration.readOffset = 0;
        // Too short to carry a format and a length: nothing to go on.
        if (size < BlockAt) {
            return endCalibrationRead(1);
        }
        calibration.format = readHexNumber(payload.data() + FormatAt, 2);
        if (calibration.format != CalibrationData::Format) {
            return endCalibrationRead(1);
        }
        calibration.blockLength = readHexNumber(payload.data() + LengthAt, 2) - LengthOverhead;
        if (calibration.blockLength < 0) {
            return endCalibrationRead(1);
        }
        const int wanted = 2 * calibration.blockLength;
        const int copied = std::min(size - BlockAt, wanted);
        calibration.hexText.assign(static_cast<std::size_t>(wanted), '0');
        calibration.hexText.replace(0, static_cast<std::size_t>(copied), payload, BlockAt,
                                    static_cast<std::size_t>(copied));
        calibration.collected = copied / 2;
    } else {
        // A piece nobody asked for: before any read, after a read ended or
        // failed. It must not touch the record being kept.
        if (!calibration.reading()) {
            return 1;
        }
        const int pieceBytes = std::min(size / 2, calibration.blockLength - calibration.collected);
        calibration.hexText.replace(static_cast<std::size_t>(2 * calibration.collected),
                                    static_cast<std::size_t>(2 * pieceBytes), payload, 0,
                                    static_cast<std::size_t>(2 * pieceBytes));
        calibration.collected += pieceBytes;
    }

    if (calibration.collected < calibration.blockLength) {
        // The next piece is asked for 32 bytes further on, so it continues
        // this one only if this one was whole; a short piece would leave a gap
        // and the offsets decoded from the record would be wrong.
        if (size < 2 * PieceBytes) {
            return endCalibrationRead(1);
        }
        calibration.readOffset += PieceBytes;
        // A failed request ends the read here, without a signal.
        return sendRequest(AddrCalibration + calibration.readOffset, NodeMic);
    }
    int result = 0;
    {
        QMutexLocker lock(&gainLock);
        result = calibration.parseText();
    }
    return endCalibrationRead(result);
}

int CDaruControl::endCalibrationRead(int result) {
    if (result != 0) {
        // Pieces arriving after a failed read are strays: they must not resume it.
        calibration.format = -1;
    }
    emit msgConfirmed(AddrCalibration, result == 0 ? 1 : 0);
    return result;
}

int CDaruControl::gainCode(float gain) {
    // Written so that a NaN gain also falls to the lowest code.
    if (!(gain >= LowGainThresholdDb)) {
        gain = MinGainDb;
    }
    if (gain > MaxGainDb) {
        gain = MaxGainDb;
    }
    // The nearest 0.5 dB step; halfway goes up.
    return static_cast<int>(2.0 * (static_cast<double>(gain) - static_cast<double>(MinGainDb)) +
                            0.5);
}

int CDaruControl::setGain(float gain, bool calibrated) {
    QMutexLocker lock(&gainLock);
    std::vector<int> codes;
    codes.reserve(MaxTableCodes);
    const std::vector<float>& offsets = calibration.capsuleOffsets;
    if (calibrated && calibration.loaded && offsets.size() >= MaxTableCodes) {
        // The array takes its capsules in swapped pairs: 1, 0, 3, 2, ...
        for (std::size_t k = 0; k < MaxTableCodes / 2; ++k) {
            codes.push_back(gainCode(gain + offsets[2 * k + 1]));
            codes.push_back(gainCode(gain + offsets[2 * k]));
        }
    } else {
        codes.assign(MaxTableCodes, gainCode(gain));
    }
    return sendTable(AddrGainTable, NodeMic, codes);
}

int CDaruControl::mute() {
    QMutexLocker lock(&gainLock);
    return sendTable(AddrGainTable, NodeMic, std::vector<int>(MaxTableCodes, gainCode(MuteGainDb)));
}
