#pragma once

#include "midi/midi_input_dev.h"
#include "midi/midi_output_dev.h"

#include <boost/shared_ptr.hpp>
#include <vector>

// Append one closed device per platform port, named after the port, and
// return 0. Ports whose capabilities cannot be read are left out; the others
// keep their platform numbers. Names are narrowed to the low byte of each
// UTF-16 code unit, without character-set conversion.
int list_win32_midi_input_devs(std::vector<boost::shared_ptr<midi_input_dev_t>>& out);
int list_win32_midi_output_devs(std::vector<boost::shared_ptr<midi_output_dev_t>>& out);
