#pragma once

#include "x_session.h"

#include <optional>
#include <utility>

// Where the gain strip's parts show in a screenshot of a real window.

// The numeric entry: the centre of the first white field below the lights, a
// little left of the window's middle, beside the digits it holds. Nothing
// when no such field is seen.
std::optional<std::pair<int, int>> findGainEntry(XSession& x, const Geometry& window);

// The mute button: the vivid green area in the window's bottom quarter, while
// the button is not muted. Nothing when it is smaller than a button.
std::optional<Geometry> findMuteLamp(XSession& x, const Geometry& window);
