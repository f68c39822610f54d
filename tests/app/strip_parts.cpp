#include "strip_parts.h"

#include <algorithm>

namespace {

bool isWhite(const Rgb& p) {
    return p.r > 250 && p.g > 250 && p.b > 250;
}

// A white field at least this tall is the entry, not a gap between widgets.
constexpr int MinEntryHeight = 10;
// Left of the middle, past the digits, which are centred.
constexpr int LeftOfMiddle = 17;
// A green area narrower or lower than this is not the mute button.
constexpr int MinLampSize = 10;

} // namespace

std::optional<std::pair<int, int>> findGainEntry(XSession& x, const Geometry& window) {
    const Screenshot shot = x.grab(window);
    const int cx = window.x + window.width / 2 - LeftOfMiddle;
    const int bottom = window.y + window.height;
    for (int y = window.y + window.height / 4; y < bottom; ++y) {
        int run = 0;
        while (y + run < bottom && isWhite(shot.at(cx, y + run))) {
            ++run;
        }
        if (run >= MinEntryHeight) {
            return std::make_pair(cx, y + run / 2);
        }
    }
    return std::nullopt;
}

std::optional<Geometry> findMuteLamp(XSession& x, const Geometry& window) {
    const Screenshot shot = x.grab(window);
    int left = window.x + window.width;
    int right = -1;
    int top = window.y + window.height;
    int bottom = -1;
    for (int y = window.y + window.height * 3 / 4; y < window.y + window.height; ++y) {
        for (int x0 = window.x; x0 < window.x + window.width; ++x0) {
            if (isGreen(shot.at(x0, y))) {
                left = std::min(left, x0);
                right = std::max(right, x0);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left + MinLampSize || bottom < top + MinLampSize) {
        return std::nullopt;
    }
    return Geometry{left, top, right - left + 1, bottom - top + 1};
}
