// Our Windows Multimedia MIDI declarations, forwarded one to one to the
// system's functions. Only pointers are converted: the structures have the
// system's layout (checked below), a handle is the system's handle under
// another type, and callbacks go to the system as they are, since they are
// declared with the system's calling convention and receive its handles.

#include "platform/mm_api.h"

#include <cstddef>
#include <type_traits>

// The system's headers define the constants as macros, which would mangle
// every mm:: constant named after them: take our values first.
namespace {
namespace ours {
// Listed in the same order as system_results below, because same_values() pairs the two arrays by
// index. A code added here needs its system counterpart at the same position there.
constexpr mm::MMRESULT results[] = {
    mm::MMSYSERR_NOERROR,    mm::MMSYSERR_ERROR,       mm::MMSYSERR_BADDEVICEID,
    mm::MMSYSERR_NOTENABLED, mm::MMSYSERR_ALLOCATED,   mm::MMSYSERR_INVALHANDLE,
    mm::MMSYSERR_NODRIVER,   mm::MMSYSERR_NOMEM,       mm::MMSYSERR_NOTSUPPORTED,
    mm::MMSYSERR_INVALFLAG,  mm::MMSYSERR_INVALPARAM,  mm::MMSYSERR_HANDLEBUSY,
    mm::MIDIERR_UNPREPARED,  mm::MIDIERR_STILLPLAYING, mm::MIDIERR_NOMAP,
    mm::MIDIERR_NOTREADY,    mm::MIDIERR_NODEVICE};
// The notifications callbacks receive, in the order of system_notifications. They reach the
// program unchanged, so each value must equal the system's.
constexpr mm::UINT notifications[] = {mm::MIM_OPEN,     mm::MIM_CLOSE, mm::MIM_DATA,
                                      mm::MIM_LONGDATA, mm::MIM_ERROR, mm::MIM_LONGERROR,
                                      mm::MOM_OPEN,     mm::MOM_CLOSE, mm::MOM_DONE};
// These flags pass to midiInOpen and midiOutOpen bit for bit, so each must be the system's own
// value.
constexpr mm::DWORD open_flags[] = {mm::CALLBACK_TYPEMASK, mm::CALLBACK_NULL, mm::CALLBACK_FUNCTION,
                                    mm::MIDI_IO_STATUS};
// The system sets these bits in the MIDIHDR it works on, and the program tests them with our
// names, so the bits must be the same.
constexpr mm::DWORD header_flags[] = {mm::MHDR_DONE, mm::MHDR_PREPARED, mm::MHDR_INQUEUE};
// Copied into a constant while MOD_MIDIPORT is still ours, because after <mmsystem.h> the macro
// replaces the name.
constexpr mm::WORD mod_midiport = mm::MOD_MIDIPORT;
// The length of szPname in both caps structures. Comparing it backs the szPname field checks
// below.
constexpr std::size_t maxpnamelen = mm::MAXPNAMELEN;
} // namespace ours
} // namespace

#include <windows.h>
// After <windows.h>, whose base types it uses.
#include <mmsystem.h>

namespace {

// The system's values, in the order of ours::results. If an entry is missing on either side, the
// two arrays differ in length and the build stops.
constexpr MMRESULT system_results[] = {
    MMSYSERR_NOERROR,      MMSYSERR_ERROR,       MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED,
    MMSYSERR_ALLOCATED,    MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,
    MMSYSERR_NOTSUPPORTED, MMSYSERR_INVALFLAG,   MMSYSERR_INVALPARAM,  MMSYSERR_HANDLEBUSY,
    MIDIERR_UNPREPARED,    MIDIERR_STILLPLAYING, MIDIERR_NOMAP,        MIDIERR_NOTREADY,
    MIDIERR_NODEVICE};
constexpr UINT system_notifications[] = {MIM_OPEN,     MIM_CLOSE, MIM_DATA,
                                         MIM_LONGDATA, MIM_ERROR, MIM_LONGERROR,
                                         MOM_OPEN,     MOM_CLOSE, MOM_DONE};
constexpr DWORD system_open_flags[] = {CALLBACK_TYPEMASK, CALLBACK_NULL, CALLBACK_FUNCTION,
                                       MIDI_IO_STATUS};
constexpr DWORD system_header_flags[] = {MHDR_DONE, MHDR_PREPARED, MHDR_INQUEUE};

// Both arrays share one n, so arrays of different lengths cannot match the template. Dropping an
// entry then fails the build at the call, not at the assertion.
template <typename A, typename B, std::size_t n>
constexpr bool same_values(const A (&a)[n], const B (&b)[n]) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Each message names the group that differs, so a shifted result code fails with "result codes".
static_assert(same_values(ours::results, system_results), "result codes");
static_assert(same_values(ours::notifications, system_notifications), "notifications");
static_assert(same_values(ours::open_flags, system_open_flags), "open flags");
static_assert(same_values(ours::header_flags, system_header_flags), "header flags");
static_assert(ours::mod_midiport == MOD_MIDIPORT, "port technology");
static_assert(ours::maxpnamelen == MAXPNAMELEN, "product name length");

// Values cross unchanged.
static_assert(sizeof(mm::UINT) == sizeof(UINT) && sizeof(mm::DWORD) == sizeof(DWORD) &&
                  sizeof(mm::WORD) == sizeof(WORD) && sizeof(mm::MMRESULT) == sizeof(MMRESULT),
              "integer widths");
// These words carry the callback address and the instance value through the open calls, so the
// test is for the very same type, not only the same width.
static_assert(std::is_same<mm::DWORD_PTR, DWORD_PTR>::value, "pointer-sized words");
// Device numbers go to the GetDevCaps calls without a cast, which needs the very same type.
static_assert(std::is_same<mm::UINT_PTR, UINT_PTR>::value, "pointer-sized device numbers");
// The system writes szPname into our structure as WCHARs, so the code units must be the same
// width.
static_assert(sizeof(mm::WCHAR) == sizeof(WCHAR), "product name code units");

// Handles and callbacks are passed through as they are.
static_assert(sizeof(mm::HMIDIIN) == sizeof(HMIDIIN) && alignof(mm::HMIDIIN) == alignof(HMIDIIN),
              "input handle");
// Handles are reinterpreted by system() below and written by the open calls through a cast
// pointer. That needs the same size and alignment on both sides.
static_assert(sizeof(mm::HMIDIOUT) == sizeof(HMIDIOUT) &&
                  alignof(mm::HMIDIOUT) == alignof(HMIDIOUT),
              "output handle");
// With CALLBACK_FUNCTION the callback travels in a DWORD_PTR argument, so a function pointer must
// fit in that word. The system then calls it as it stands.
static_assert(sizeof(mm::MIDIINPROC) == sizeof(DWORD_PTR), "input callback fits the word");
static_assert(sizeof(mm::MIDIOUTPROC) == sizeof(DWORD_PTR), "output callback fits the word");

// Structures are passed by pointer: same size, and every field at the same
// place with the same width.
template <typename Ours, typename System>
constexpr bool same_field(std::size_t our_offset, std::size_t system_offset) {
    // A field matches when it sits at the same offset and its type has the same size. The field
    // types themselves may differ, as our handle and pointer types do.
    return our_offset == system_offset && sizeof(Ours) == sizeof(System);
}
// Asserts one field and puts its name in the message, for example "MIDIHDR::lpData".
#define ZG_SAME_FIELD(our_type, system_type, field)                                                \
    static_assert(same_field<decltype(our_type::field), decltype(system_type::field)>(             \
                      offsetof(our_type, field), offsetof(system_type, field)),                    \
                  #system_type "::" #field)

// The size check catches trailing members or padding that the field checks cannot see.
static_assert(sizeof(mm::MIDIHDR) == sizeof(MIDIHDR), "MIDIHDR size");
// The system fills lpData, dwBytesRecorded and dwFlags in the caller's own header, so every field
// is checked, reserved ones included.
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, lpData);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwBufferLength);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwBytesRecorded);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwUser);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwFlags);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, lpNext);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, reserved);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwOffset);
ZG_SAME_FIELD(mm::MIDIHDR, MIDIHDR, dwReserved);

static_assert(sizeof(mm::MIDIINCAPSW) == sizeof(MIDIINCAPSW), "MIDIINCAPSW size");
ZG_SAME_FIELD(mm::MIDIINCAPSW, MIDIINCAPSW, wMid);
ZG_SAME_FIELD(mm::MIDIINCAPSW, MIDIINCAPSW, wPid);
ZG_SAME_FIELD(mm::MIDIINCAPSW, MIDIINCAPSW, vDriverVersion);
// szPname is an array, so its size check covers all maxpnamelen code units.
ZG_SAME_FIELD(mm::MIDIINCAPSW, MIDIINCAPSW, szPname);
ZG_SAME_FIELD(mm::MIDIINCAPSW, MIDIINCAPSW, dwSupport);

static_assert(sizeof(mm::MIDIOUTCAPSW) == sizeof(MIDIOUTCAPSW), "MIDIOUTCAPSW size");
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wMid);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wPid);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, vDriverVersion);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, szPname);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wTechnology);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wVoices);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wNotes);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, wChannelMask);
ZG_SAME_FIELD(mm::MIDIOUTCAPSW, MIDIOUTCAPSW, dwSupport);

#undef ZG_SAME_FIELD

// Our handle is the system's handle under another type, so its bits pass through unchanged.
HMIDIIN system(mm::HMIDIIN handle) {
    return reinterpret_cast<HMIDIIN>(handle);
}
HMIDIOUT system(mm::HMIDIOUT handle) {
    return reinterpret_cast<HMIDIOUT>(handle);
}
// The system works on this same object: the flags and byte counts it sets appear directly in the
// caller's mm::MIDIHDR.
LPMIDIHDR system(mm::MIDIHDR* header) {
    return reinterpret_cast<LPMIDIHDR>(header);
}

} // namespace

// Results return unchanged. Because the codes are asserted equal, callers can compare them with
// mm:: constants.
mm::UINT mm::midiInGetNumDevs() {
    return ::midiInGetNumDevs();
}

// The device number and the size the caller passes go through as given, so caps_size must be the
// size of the system's structure, which the size assertion makes equal to ours.
mm::MMRESULT mm::midiInGetDevCapsW(mm::UINT_PTR device, mm::MIDIINCAPSW* caps, mm::UINT caps_size) {
    return ::midiInGetDevCapsW(device, reinterpret_cast<LPMIDIINCAPSW>(caps), caps_size);
}

// Callback and instance go through as they are. With CALLBACK_FUNCTION the system later calls back
// with its own HMIDIIN, which the program reads as an mm::HMIDIIN.
mm::MMRESULT mm::midiInOpen(mm::HMIDIIN* handle, mm::UINT device, mm::DWORD_PTR callback,
                            mm::DWORD_PTR instance, mm::DWORD flags) {
    // The system stores its handle straight into ours, as it would for any caller.
    return ::midiInOpen(reinterpret_cast<LPHMIDIIN>(handle), device, callback, instance, flags);
}

// Preparing acts on the caller's header in place, so the header must stay at the same address
// until it is unprepared.
mm::MMRESULT mm::midiInPrepareHeader(mm::HMIDIIN handle, mm::MIDIHDR* header,
                                     mm::UINT header_size) {
    return ::midiInPrepareHeader(system(handle), system(header), header_size);
}

mm::MMRESULT mm::midiInUnprepareHeader(mm::HMIDIIN handle, mm::MIDIHDR* header,
                                       mm::UINT header_size) {
    return ::midiInUnprepareHeader(system(handle), system(header), header_size);
}

// The header is queued for the system to fill. When it is returned, MHDR_DONE is set in the
// caller's structure.
mm::MMRESULT mm::midiInAddBuffer(mm::HMIDIIN handle, mm::MIDIHDR* header, mm::UINT header_size) {
    return ::midiInAddBuffer(system(handle), system(header), header_size);
}

mm::MMRESULT mm::midiInStart(mm::HMIDIIN handle) {
    return ::midiInStart(system(handle));
}

mm::MMRESULT mm::midiInStop(mm::HMIDIIN handle) {
    return ::midiInStop(system(handle));
}

// A reset returns the queued input buffers to the caller; only after that can they be unprepared.
mm::MMRESULT mm::midiInReset(mm::HMIDIIN handle) {
    return ::midiInReset(system(handle));
}

mm::MMRESULT mm::midiInClose(mm::HMIDIIN handle) {
    return ::midiInClose(system(handle));
}

mm::UINT mm::midiOutGetNumDevs() {
    return ::midiOutGetNumDevs();
}

mm::MMRESULT mm::midiOutGetDevCapsW(mm::UINT_PTR device, mm::MIDIOUTCAPSW* caps,
                                    mm::UINT caps_size) {
    return ::midiOutGetDevCapsW(device, reinterpret_cast<LPMIDIOUTCAPSW>(caps), caps_size);
}

// Works like midiInOpen: the system stores its handle straight into ours.
mm::MMRESULT mm::midiOutOpen(mm::HMIDIOUT* handle, mm::UINT device, mm::DWORD_PTR callback,
                             mm::DWORD_PTR instance, mm::DWORD flags) {
    return ::midiOutOpen(reinterpret_cast<LPHMIDIOUT>(handle), device, callback, instance, flags);
}

// The message packs status and data bytes from the low byte up, so 0x403C90 sends 90 3C 40.
mm::MMRESULT mm::midiOutShortMsg(mm::HMIDIOUT handle, mm::DWORD message) {
    return ::midiOutShortMsg(system(handle), message);
}

mm::MMRESULT mm::midiOutPrepareHeader(mm::HMIDIOUT handle, mm::MIDIHDR* header,
                                      mm::UINT header_size) {
    return ::midiOutPrepareHeader(system(handle), system(header), header_size);
}

mm::MMRESULT mm::midiOutUnprepareHeader(mm::HMIDIOUT handle, mm::MIDIHDR* header,
                                        mm::UINT header_size) {
    return ::midiOutUnprepareHeader(system(handle), system(header), header_size);
}

// The header must already be prepared. The system marks it MHDR_DONE when it has finished sending
// it.
mm::MMRESULT mm::midiOutLongMsg(mm::HMIDIOUT handle, mm::MIDIHDR* header, mm::UINT header_size) {
    return ::midiOutLongMsg(system(handle), system(header), header_size);
}

mm::MMRESULT mm::midiOutReset(mm::HMIDIOUT handle) {
    return ::midiOutReset(system(handle));
}

mm::MMRESULT mm::midiOutClose(mm::HMIDIOUT handle) {
    return ::midiOutClose(system(handle));
}
