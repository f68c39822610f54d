#pragma once

#include "x_session.h"

#include <optional>
#include <utility>

// Where the gain strip's numeric entry shows in a real window: the centre of
// the first white field below the lights, a little left of the window's
// middle, beside the digits it holds. Nothing when no such field is seen.
std::optional<std::pair<int, int>> findGainEntry(XSession& x, const Geometry& window);
