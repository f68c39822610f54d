// Uses the port rule and the codec of the project taken in as a sub-project.
#include "control/box_port_match.h"
#include "control/mscp.h"

int main() {
    return box_port::matches("TCAT Dice EVM Platform MIDI 1", box_port::default_name) ? 0 : 1;
}
