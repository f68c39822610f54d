// Our MIDI API declarations, linked with the forwarder, against the system's
// own MIDI services. Built only for Windows; on Linux it runs under wine,
// which shows no MIDI port, so the checks do not depend on any port existing.

#include "platform/mm_api.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Never called when an open is refused: counts any call through `instance`.
void ZG_MM_CALLBACK count_input_calls(mm::HMIDIIN, mm::UINT, mm::DWORD_PTR instance, mm::DWORD_PTR,
                                      mm::DWORD_PTR) {
    // `instance` carries the address of the test's int counter, which is passed through the open
    // call as its callback data.
    ++*reinterpret_cast<int*>(instance);
}

void ZG_MM_CALLBACK count_output_calls(mm::HMIDIOUT, mm::UINT, mm::DWORD_PTR instance,
                                       mm::DWORD_PTR, mm::DWORD_PTR) {
    ++*reinterpret_cast<int*>(instance);
}

// The product name up to its terminator, or nothing when there is none.
template <typename Caps>
bool terminated_name(const Caps& caps, std::u16string& name) {
    // At most MAXPNAMELEN units are read. A name that fills the whole buffer with no terminator
    // gives false rather than a read past the array.
    for (std::size_t i = 0; i < mm::MAXPNAMELEN; ++i) {
        if (caps.szPname[i] == u'\0') {
            name.assign(caps.szPname, i);
            return true;
        }
    }
    return false;
}

std::string printable(const std::u16string& name) {
    std::string out;
    for (const char16_t unit : name) {
        out += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return out;
}

// After this fill, a terminator found by terminated_name must have been written by the
// capabilities call rather than left over from zero initialisation.
template <typename Caps>
void fill_name_with_garbage(Caps& caps) {
    for (auto& unit : caps.szPname) {
        unit = u'\xFFFF';
    }
}

// With no ports both counts are 0, the loops never run, and the test only prints the totals.
TEST(MmForwarder, EveryPortCountedHasReadableCapabilities) {
    const mm::UINT inputs = mm::midiInGetNumDevs();
    for (mm::UINT d = 0; d < inputs; ++d) {
        mm::MIDIINCAPSW caps{};
        fill_name_with_garbage(caps);
        // Streaming d adds the failing port number to the assertion message.
        ASSERT_EQ(mm::midiInGetDevCapsW(d, &caps, sizeof caps), mm::MMSYSERR_NOERROR) << d;
        std::u16string name;
        ASSERT_TRUE(terminated_name(caps, name)) << "input " << d;
        std::printf("input port %u: \"%s\"\n", d, printable(name).c_str());
    }
    const mm::UINT outputs = mm::midiOutGetNumDevs();
    for (mm::UINT d = 0; d < outputs; ++d) {
        mm::MIDIOUTCAPSW caps{};
        fill_name_with_garbage(caps);
        ASSERT_EQ(mm::midiOutGetDevCapsW(d, &caps, sizeof caps), mm::MMSYSERR_NOERROR) << d;
        std::u16string name;
        ASSERT_TRUE(terminated_name(caps, name)) << "output " << d;
        std::printf("output port %u: \"%s\" (technology %u)\n", d, printable(name).c_str(),
                    caps.wTechnology);
    }
    std::printf("%u input and %u output ports\n", inputs, outputs);
}

// Ports are numbered 0 to count-1, so the count itself is the first invalid number. With no ports,
// it is 0.
TEST(MmForwarder, PortNumberPastTheLastIsRefused) {
    const mm::UINT inputs = mm::midiInGetNumDevs();
    mm::MIDIINCAPSW in_caps{};
    EXPECT_EQ(mm::midiInGetDevCapsW(inputs, &in_caps, sizeof in_caps), mm::MMSYSERR_BADDEVICEID);
    int in_calls = 0;
    mm::HMIDIIN in = nullptr;
    // A refused open must also make no callback, so in_calls must still be 0 afterwards.
    EXPECT_EQ(mm::midiInOpen(&in, inputs, reinterpret_cast<mm::DWORD_PTR>(&count_input_calls),
                             reinterpret_cast<mm::DWORD_PTR>(&in_calls), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(in_calls, 0);

    const mm::UINT outputs = mm::midiOutGetNumDevs();
    mm::MIDIOUTCAPSW out_caps{};
    EXPECT_EQ(mm::midiOutGetDevCapsW(outputs, &out_caps, sizeof out_caps),
              mm::MMSYSERR_BADDEVICEID);
    int out_calls = 0;
    mm::HMIDIOUT out = nullptr;
    EXPECT_EQ(mm::midiOutOpen(&out, outputs, reinterpret_cast<mm::DWORD_PTR>(&count_output_calls),
                              reinterpret_cast<mm::DWORD_PTR>(&out_calls), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(out_calls, 0);
}

TEST(MmForwarder, NullHandleIsRefusedByEveryCall) {
    // The header points at a real zeroed 4-byte buffer, so the null handle is the only bad
    // argument in each call.
    mm::MIDIHDR header{};
    char bytes[4] = {};
    header.lpData = bytes;
    header.dwBufferLength = sizeof bytes;
    const mm::UINT size = sizeof header;
    struct call_t {
        const char* name;
        std::function<mm::MMRESULT()> call;
    };
    // Lambdas that take the header capture header and size by reference. The rest capture nothing.
    const call_t calls[] = {
        {"midiInPrepareHeader", [&] { return mm::midiInPrepareHeader(nullptr, &header, size); }},
        {"midiInUnprepareHeader",
         [&] { return mm::midiInUnprepareHeader(nullptr, &header, size); }},
        {"midiInAddBuffer", [&] { return mm::midiInAddBuffer(nullptr, &header, size); }},
        {"midiInStart", [] { return mm::midiInStart(nullptr); }},
        {"midiInStop", [] { return mm::midiInStop(nullptr); }},
        {"midiInReset", [] { return mm::midiInReset(nullptr); }},
        {"midiInClose", [] { return mm::midiInClose(nullptr); }},
        {"midiOutShortMsg", [] { return mm::midiOutShortMsg(nullptr, 0x7F3C90); }},
        {"midiOutPrepareHeader", [&] { return mm::midiOutPrepareHeader(nullptr, &header, size); }},
        {"midiOutUnprepareHeader",
         [&] { return mm::midiOutUnprepareHeader(nullptr, &header, size); }},
        {"midiOutLongMsg", [&] { return mm::midiOutLongMsg(nullptr, &header, size); }},
        {"midiOutReset", [] { return mm::midiOutReset(nullptr); }},
        {"midiOutClose", [] { return mm::midiOutClose(nullptr); }},
    };
    for (const call_t& row : calls) {
        // Puts the call's name into any failure message from the next line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), mm::MMSYSERR_INVALHANDLE);
    }
    // The system did not take the header.
    EXPECT_EQ(header.dwFlags, 0u);
}

} // namespace
