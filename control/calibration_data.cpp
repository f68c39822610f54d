#include "control/calibration_data.h"

#include "control/hex_number.h"

#include <algorithm>

bool CalibrationData::reading() const {
    return format == Format && blockLength >= 0 && collected < blockLength;
}

int CalibrationData::parseText() {
    if (format != Format || blockLength != BlockLength) {
        return 1;
    }
    if (readHexNumber(hexText.data(), std::min<int>(2, static_cast<int>(hexText.size()))) !=
        BlockVersion) {
        return 1;
    }
    // The first record decoded stays in use. A later one is confirmed but not
    // kept: a box that sends its record again and again must not make the
    // offsets grow with every copy.
    if (loaded) {
        return 0;
    }
    // Each offset is 2 record bytes, 4 hex characters, after the version byte.
    const int size = static_cast<int>(hexText.size());
    for (int p = 2; p < size; p += 4) {
        const int n = readHexNumber(hexText.data() + p, std::min(4, size - p));
        const float x = static_cast<float>(n) / OffsetUnitsPerDb;
        capsuleOffsets.push_back(std::clamp(x, 0.0f, MaxOffsetDb));
    }
    loaded = true;
    return 0;
}
