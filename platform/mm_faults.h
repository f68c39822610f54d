#pragma once

#include "platform/mm_api.h"

// Faults on demand in our own platform layer, so that tests reach every
// failure path of the code above it. Faults are process-wide.
namespace mm_faults {

enum class call_t {
    in_caps,       // midiInGetDevCapsW
    in_open,       // midiInOpen
    in_prepare,    // midiInPrepareHeader
    in_add_buffer, // midiInAddBuffer
    in_start,      // midiInStart
    out_caps,      // midiOutGetDevCapsW
    out_open,      // midiOutOpen
    out_prepare,   // midiOutPrepareHeader
    out_short,     // midiOutShortMsg
    out_long,      // midiOutLongMsg
};

// Lets `skip` calls of `call` pass, then makes the next `times` of them (all of
// them when `times` is negative) return `result` and do nothing else.
// MIDIERR_NOTREADY makes a send look like a busy port.
void refuse(call_t call, mm::MMRESULT result, int times = 1, int skip = 0);

// When a long send is reported done.
enum class completion_t {
    later,   // on the layer's thread (the default); it may still come before
             // midiOutLongMsg has returned to its caller
    at_once, // inside midiOutLongMsg, on the sending thread, before it returns
             // (unless earlier sends are still pending: completions keep their order)
};
void set_completion(completion_t when);

// What midiInStop does with a buffer that a SysEx is being written into.
enum class stop_t {
    returns_partial_buffer, // hands it back with what it holds (the default)
    keeps_partial_buffer,   // leaves it queued, bytes and all, for the reset to hand back
};
void set_stop(stop_t behaviour);

// While held, long sends are taken (their bytes reach the port) but not
// reported done: the port counts as busy, so short sends get MIDIERR_NOTREADY,
// until release_completions() or midiOutReset.
void hold_completions();
// Stops holding and reports every held send done on the layer's thread.
void release_completions();

// No faults, completions later and not held, stop returns a partial buffer.
void reset();

} // namespace mm_faults
