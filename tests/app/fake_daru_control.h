#pragma once

#include <string>
#include <vector>

// What the window asked of the control thread object, in order, e.g.
// "setGain(12, plain)", "setGain(0, calibrated)", "mute()".
std::vector<std::string>& controlCalls();
// The port name the last control object was made to look for.
std::string& controlPortName();
