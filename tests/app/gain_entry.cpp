#include "gain_entry.h"

namespace {

bool isWhite(const Rgb& p) {
    return p.r > 250 && p.g > 250 && p.b > 250;
}

// A white field at least this tall is the entry, not a gap between widgets.
constexpr int MinEntryHeight = 10;
// Left of the middle, past the digits, which are centred.
constexpr int LeftOfMiddle = 17;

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
