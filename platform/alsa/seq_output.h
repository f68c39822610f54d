#pragma once

#include <alsa/asoundlib.h>

namespace alsa_seq {

// Hands one event to the sequencer at once (no queue), waiting for room when
// the client's output pool is full; the client may be in non-blocking mode.
// Returns 0, or the negative error code when the sequencer refuses the event
// (its destination gone, for one). Callers serialise their writes.
int write_direct(snd_seq_t* seq, snd_seq_event_t& event);

} // namespace alsa_seq
