#pragma once

// The Windows Multimedia MIDI functions, types and constants that the MIDI
// devices use, declared in a namespace of our own. Which implementation stands
// behind them is chosen when linking:
//   mm_layer      our own layer (platform/layer/), off Windows, in the tests
//                 and in the demo program on every system;
//   mm_forwarder  Windows only (platform/windows/): each function forwards to
//                 the system's function of the same name.
//
// Every name, value and meaning is the one Windows uses, so that the devices
// read like ordinary Windows code and the forwarder only converts pointers.
//
// For the forwarder:
// - MIDIHDR, MIDIINCAPSW and MIDIOUTCAPSW have byte for byte the layout of the
//   system's structures on Win32 and Win64 (the system declares them with
//   1-byte packing; so do we), so pointers to them are passed on with
//   reinterpret_cast. A header handed to the system stays ours: the system
//   calls back with our own header's address.
// - WCHAR is char16_t here and wchar_t (also 16 bits) there.
// - HMIDIIN and HMIDIOUT are opaque pointers; the forwarder converts them to
//   and from the system's handles with reinterpret_cast. The devices only
//   store them and compare them with null.
// - Callbacks are passed as DWORD_PTR, exactly as the system expects them,
//   and are declared with ZG_MM_CALLBACK, the system's calling convention.
// - The constants below are macros in the system's headers: include this
//   header BEFORE <windows.h>, and compare values through names of your own
//   taken before that include. Including it after <windows.h> stops the build.

#include <cstddef>
#include <cstdint>

#if defined(MIM_DATA) || defined(MMSYSERR_NOERROR)
#error "include platform/mm_api.h before <windows.h>: the system's MIDI constants are macros"
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define ZG_MM_CALLBACK __stdcall
#else
#define ZG_MM_CALLBACK
#endif

namespace mm {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using MMRESULT = UINT;
using MMVERSION = UINT;
using WCHAR = char16_t;

// Never defined: a handle is only a value to hand back to the functions below.
struct midi_in_handle;
struct midi_out_handle;
using HMIDIIN = midi_in_handle*;
using HMIDIOUT = midi_out_handle*;

#pragma pack(push, 1)

// The header of one long message (output) or one receive buffer (input).
struct MIDIHDR {
    char* lpData;          // the bytes, owned by the caller
    DWORD dwBufferLength;  // size of lpData (input) or bytes to send (output)
    DWORD dwBytesRecorded; // input: bytes received into lpData
    DWORD_PTR dwUser;      // the caller's own word
    DWORD dwFlags;         // MHDR_* bits, kept by the platform
    MIDIHDR* lpNext;       // reserved for the platform
    DWORD_PTR reserved;    // reserved for the platform
    DWORD dwOffset;        // used by MIDI streams only
    DWORD_PTR dwReserved[8];
};
using LPMIDIHDR = MIDIHDR*;

// Product names are up to 31 UTF-16 code units followed by a terminator.
constexpr std::size_t MAXPNAMELEN = 32;

struct MIDIINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
};

struct MIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};

#pragma pack(pop)

static_assert(sizeof(MIDIHDR) == (sizeof(void*) == 8 ? 112 : 64), "MIDIHDR layout");
static_assert(offsetof(MIDIHDR, dwFlags) == (sizeof(void*) == 8 ? 24 : 16), "MIDIHDR layout");
static_assert(offsetof(MIDIHDR, dwReserved) == (sizeof(void*) == 8 ? 48 : 32), "MIDIHDR layout");
static_assert(sizeof(MIDIINCAPSW) == 76, "MIDIINCAPSW layout");
static_assert(sizeof(MIDIOUTCAPSW) == 84, "MIDIOUTCAPSW layout");
static_assert(sizeof(WCHAR) == 2, "product names are 16-bit code units");

// Callbacks given to midiInOpen / midiOutOpen with CALLBACK_FUNCTION.
// (handle, notification, instance, param1, param2)
using MIDIINPROC = void(ZG_MM_CALLBACK*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using MIDIOUTPROC = void(ZG_MM_CALLBACK*)(HMIDIOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOMAP = 66;
constexpr MMRESULT MIDIERR_NOTREADY = 67;
constexpr MMRESULT MIDIERR_NODEVICE = 68;

// Notifications: the `notification` argument of a callback.
constexpr UINT MIM_OPEN = 0x3C1;
constexpr UINT MIM_CLOSE = 0x3C2;
constexpr UINT MIM_DATA = 0x3C3;      // param1: packed short message, param2: ms since start
constexpr UINT MIM_LONGDATA = 0x3C4;  // param1: the returned receive header
constexpr UINT MIM_ERROR = 0x3C5;     // param1: packed bytes that make no valid message
constexpr UINT MIM_LONGERROR = 0x3C6; // param1: a receive header holding a broken SysEx
constexpr UINT MOM_OPEN = 0x3C7;
constexpr UINT MOM_CLOSE = 0x3C8;
constexpr UINT MOM_DONE = 0x3C9; // param1: the header of the finished long message

// midiInOpen / midiOutOpen flags.
constexpr DWORD CALLBACK_TYPEMASK = 0x70000;
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr DWORD MIDI_IO_STATUS = 0x00020;

// MIDIHDR::dwFlags.
constexpr DWORD MHDR_DONE = 0x1;
constexpr DWORD MHDR_PREPARED = 0x2;
constexpr DWORD MHDR_INQUEUE = 0x4;

// MIDIOUTCAPSW::wTechnology.
constexpr WORD MOD_MIDIPORT = 1;

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsW(UINT_PTR device, MIDIINCAPSW* caps, UINT caps_size);
MMRESULT midiInOpen(HMIDIIN* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT header_size);
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT header_size);
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT header_size);
MMRESULT midiInStart(HMIDIIN handle);
MMRESULT midiInStop(HMIDIIN handle);
MMRESULT midiInReset(HMIDIIN handle);
MMRESULT midiInClose(HMIDIIN handle);

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsW(UINT_PTR device, MIDIOUTCAPSW* caps, UINT caps_size);
MMRESULT midiOutOpen(HMIDIOUT* handle, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT header_size);
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT header_size);
MMRESULT midiOutReset(HMIDIOUT handle);
MMRESULT midiOutClose(HMIDIOUT handle);

} // namespace mm
