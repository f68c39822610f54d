/*
 * Holds the platform layer's Windows-style MIDI calls to what the tests expect of Windows: port
 * listing and names, opening and closing, input bytes turned into short and long notifications,
 * header flag rules, output sends and their completions, and refusals injected through mm_faults.
 * Each test builds a virtual port pair and a recorder. Bytes reach the program through
 * pair.send_to_program and are delivered on the layer's thread, so tests call mm_layer::drain
 * before reading what was seen. SetUp and TearDown reset the faults, and TearDown also drains, so
 * nothing pending crosses into the next test.
 */
#include "platform/mm_api.h"
#include "platform/mm_faults.h"
#include "platform/mm_layer.h"
#include "platform/virtual_ports.h"
#include "tests/platform/layer_probe.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What our own layer promises is what Windows does; these tests say it.
namespace {

using layer_probe::buffer_t;
using layer_probe::recorder_t;
using strings = std::vector<std::string>;

// The full header size; header calls are also tried with oldest_header_size and with one byte
// less, which every header call must refuse.
constexpr mm::UINT header_size = sizeof(mm::MIDIHDR);
// The MIDIHDR of the first Win32 ended before dwOffset.
constexpr mm::UINT oldest_header_size = offsetof(mm::MIDIHDR, dwOffset);

// Reads up to the first NUL; the naming test checks that the last unit of szPname is always NUL,
// so the read stays inside the array.
std::u16string caps_name(const mm::WCHAR (&name)[mm::MAXPNAMELEN]) {
    return std::u16string(name);
}

class layer_test : public ::testing::Test {
protected:
    void SetUp() override { mm_faults::reset(); }
    void TearDown() override {
        mm_faults::reset();
        mm_layer::drain();
    }

    layer_probe::peer_t peer;
    virtual_ports::port_pair_t pair{"Layer Test Port", peer};
    recorder_t recorder;
};

// ---- ports and names

TEST_F(layer_test, port_pair_is_listed_last_in_both_directions_with_its_name) {
    // A pair adds one port to each list, at the end, so its numbers are the counts minus one.
    const mm::UINT inputs = mm::midiInGetNumDevs();
    const mm::UINT outputs = mm::midiOutGetNumDevs();
    EXPECT_EQ(pair.input_port_number(), static_cast<int>(inputs) - 1);
    EXPECT_EQ(pair.output_port_number(), static_cast<int>(outputs) - 1);

    mm::MIDIINCAPSW in_caps{};
    ASSERT_EQ(mm::midiInGetDevCapsW(inputs - 1, &in_caps, sizeof in_caps), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(caps_name(in_caps.szPname), u"Layer Test Port");
    mm::MIDIOUTCAPSW out_caps{};
    ASSERT_EQ(mm::midiOutGetDevCapsW(outputs - 1, &out_caps, sizeof out_caps),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(caps_name(out_caps.szPname), u"Layer Test Port");
    EXPECT_EQ(out_caps.wTechnology, mm::MOD_MIDIPORT);
}

// 31 code units fill szPname except its last unit, which is left for the NUL: the first row is cut
// to "A name that is much longer than", exactly 31 units. Names are given as UTF-8 and come out as
// UTF-16 units, with each of the second row's four characters taking one unit; an empty name stays
// empty.
TEST_F(layer_test, names_are_cut_to_31_code_units_and_keep_16_bit_characters) {
    struct row_t {
        const char* name;
        std::u16string expected;
    };
    const row_t rows[] = {
        {"A name that is much longer than thirty-one characters",
         u"A name that is much longer than"},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         u"\u0141\u00F3d\u017A"},
        {"", u""},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        layer_probe::peer_t other;
        virtual_ports::port_pair_t named(row.name, other);
        mm::MIDIINCAPSW caps{};
        ASSERT_EQ(mm::midiInGetDevCapsW(static_cast<mm::UINT>(named.input_port_number()), &caps,
                                        sizeof caps),
                  mm::MMSYSERR_NOERROR);
        EXPECT_EQ(caps_name(caps.szPname), row.expected);
        EXPECT_EQ(caps.szPname[mm::MAXPNAMELEN - 1], u'\0');
    }
}

TEST_F(layer_test, removing_a_pair_moves_later_ports_down_and_bad_numbers_are_refused) {
    // Removing the first pair shifts the second pair's input number down by one, and its output is
    // again the last in its list.
    auto first = std::make_unique<virtual_ports::port_pair_t>("first", peer);
    layer_probe::peer_t other;
    virtual_ports::port_pair_t second("second", other);
    const int before = second.input_port_number();
    first.reset();
    EXPECT_EQ(second.input_port_number(), before - 1);
    EXPECT_EQ(second.output_port_number(), static_cast<int>(mm::midiOutGetNumDevs()) - 1);

    mm::MIDIINCAPSW in_caps{};
    mm::MIDIOUTCAPSW out_caps{};
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    // A number equal to the count is one past the last port, so caps and open refuse it and leave
    // the handles null.
    EXPECT_EQ(mm::midiInGetDevCapsW(mm::midiInGetNumDevs(), &in_caps, sizeof in_caps),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm::midiOutGetDevCapsW(mm::midiOutGetNumDevs(), &out_caps, sizeof out_caps),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm::midiInOpen(&in, mm::midiInGetNumDevs(), 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm::midiOutOpen(&out, mm::midiOutGetNumDevs(), 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

// Where a device number goes, caps also accept an open handle cast to UINT_PTR. Once the handle is
// closed, the same value is refused as a bad device.
TEST_F(layer_test, caps_take_an_open_handle_in_place_of_a_device_number) {
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(pair.input_port_number()), 0, 0,
                             mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(pair.output_port_number()), 0, 0,
                              mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    const auto in_device = reinterpret_cast<mm::UINT_PTR>(in);
    const auto out_device = reinterpret_cast<mm::UINT_PTR>(out);

    mm::MIDIINCAPSW in_caps{};
    ASSERT_EQ(mm::midiInGetDevCapsW(in_device, &in_caps, sizeof in_caps), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(caps_name(in_caps.szPname), u"Layer Test Port");
    mm::MIDIOUTCAPSW out_caps{};
    ASSERT_EQ(mm::midiOutGetDevCapsW(out_device, &out_caps, sizeof out_caps), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(caps_name(out_caps.szPname), u"Layer Test Port");
    EXPECT_EQ(out_caps.wTechnology, mm::MOD_MIDIPORT);

    // A handle of the other direction names no device of this one.
    EXPECT_EQ(mm::midiInGetDevCapsW(out_device, &in_caps, sizeof in_caps),
              mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm::midiOutGetDevCapsW(in_device, &out_caps, sizeof out_caps),
              mm::MMSYSERR_BADDEVICEID);

    ASSERT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInGetDevCapsW(in_device, &in_caps, sizeof in_caps), mm::MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm::midiOutGetDevCapsW(out_device, &out_caps, sizeof out_caps),
              mm::MMSYSERR_BADDEVICEID);
}

// A handle outlives its port: caps taken through it then report no driver rather than a bad
// device, and the handle can still be closed.
TEST_F(layer_test, caps_of_a_handle_whose_port_went_away_are_refused) {
    layer_probe::peer_t other;
    auto gone = std::make_unique<virtual_ports::port_pair_t>("gone", other);
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(gone->input_port_number()), 0, 0,
                             mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(gone->output_port_number()), 0, 0,
                              mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    gone.reset();
    mm::MIDIINCAPSW in_caps{};
    mm::MIDIOUTCAPSW out_caps{};
    EXPECT_EQ(mm::midiInGetDevCapsW(reinterpret_cast<mm::UINT_PTR>(in), &in_caps, sizeof in_caps),
              mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(
        mm::midiOutGetDevCapsW(reinterpret_cast<mm::UINT_PTR>(out), &out_caps, sizeof out_caps),
        mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
}

// ---- opening and closing

// The instance word points at the variable that receives the handle, so the
// callback can see whether the handle was already returned.
struct open_watch_t {
    // Written by the open call and read by the callback; if it is still null, the callback ran
    // before the handle was returned.
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    std::vector<std::string> events;
    std::thread::id thread;
    mm::HMIDIIN in_seen = nullptr;
    mm::HMIDIOUT out_seen = nullptr;

    // Keeps the handle it was given and the thread it ran on, and notes "before" or "after"
    // depending on whether the watch's own handle variable was already set.
    static void ZG_MM_CALLBACK on_in(mm::HMIDIIN handle, mm::UINT notification,
                                     mm::DWORD_PTR instance, mm::DWORD_PTR, mm::DWORD_PTR) {
        auto* self = reinterpret_cast<open_watch_t*>(instance);
        self->in_seen = handle;
        self->thread = std::this_thread::get_id();
        self->events.push_back(std::to_string(notification) +
                               (self->in == nullptr ? " before" : " after"));
    }
    static void ZG_MM_CALLBACK on_out(mm::HMIDIOUT handle, mm::UINT notification,
                                      mm::DWORD_PTR instance, mm::DWORD_PTR, mm::DWORD_PTR) {
        auto* self = reinterpret_cast<open_watch_t*>(instance);
        self->out_seen = handle;
        self->thread = std::this_thread::get_id();
        self->events.push_back(std::to_string(notification) +
                               (self->out == nullptr ? " before" : " after"));
    }
};

// Opening notifies inside midiInOpen, on the calling thread, before *phmi is written, yet with the
// same handle the call returns. Closing notifies while the handle variable is still set.
TEST_F(layer_test, open_and_close_notify_inside_the_call_before_the_handle_is_returned) {
    open_watch_t watch;
    ASSERT_EQ(mm::midiInOpen(&watch.in, static_cast<mm::UINT>(pair.input_port_number()),
                             reinterpret_cast<mm::DWORD_PTR>(&open_watch_t::on_in),
                             reinterpret_cast<mm::DWORD_PTR>(&watch), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    ASSERT_NE(watch.in, nullptr);
    EXPECT_EQ(watch.in_seen, watch.in);
    EXPECT_EQ(watch.thread, std::this_thread::get_id());
    ASSERT_EQ(mm::midiOutOpen(&watch.out, static_cast<mm::UINT>(pair.output_port_number()),
                              reinterpret_cast<mm::DWORD_PTR>(&open_watch_t::on_out),
                              reinterpret_cast<mm::DWORD_PTR>(&watch), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(watch.out_seen, watch.out);
    EXPECT_EQ(watch.events, (strings{std::to_string(mm::MIM_OPEN) + " before",
                                     std::to_string(mm::MOM_OPEN) + " before"}));

    watch.events.clear();
    EXPECT_EQ(mm::midiInClose(watch.in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(watch.out), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(watch.events, (strings{std::to_string(mm::MIM_CLOSE) + " after",
                                     std::to_string(mm::MOM_CLOSE) + " after"}));
    EXPECT_EQ(watch.thread, std::this_thread::get_id());
}

TEST_F(layer_test, open_refuses_a_busy_port_bad_flags_and_no_handle_and_closed_handles_fail) {
    const auto in_port = static_cast<mm::UINT>(pair.input_port_number());
    const auto out_port = static_cast<mm::UINT>(pair.output_port_number());
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, in_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, out_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);

    mm::HMIDIIN in2 = nullptr;
    mm::HMIDIOUT out2 = nullptr;
    constexpr mm::DWORD callback_window = 0x10000;
    // A second open of a port that is already open is refused as allocated.
    EXPECT_EQ(mm::midiInOpen(&in2, in_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_ALLOCATED);
    EXPECT_EQ(mm::midiOutOpen(&out2, out_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_ALLOCATED);
    // 0x10000 is a callback type this layer does not take. Though the port is still open, the flag
    // is refused as invalid rather than as allocated, and a null handle pointer as a bad
    // parameter, so both checks come before the port's state is looked at.
    EXPECT_EQ(mm::midiInOpen(&in2, in_port, 0, 0, callback_window), mm::MMSYSERR_INVALFLAG);
    EXPECT_EQ(mm::midiOutOpen(&out2, out_port, 0, 0, callback_window), mm::MMSYSERR_INVALFLAG);
    EXPECT_EQ(mm::midiInOpen(nullptr, in_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutOpen(nullptr, out_port, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_INVALPARAM);

    ASSERT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
    buffer_t buffer(8);
    // After close, every call on the old handle is refused as an invalid handle, a second close
    // included, and so is a null handle.
    EXPECT_EQ(mm::midiInStart(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInStop(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInReset(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInPrepareHeader(in, &buffer.header, header_size), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInAddBuffer(in, &buffer.header, header_size), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutShortMsg(out, 0x90), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutPrepareHeader(out, &buffer.header, header_size), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutLongMsg(out, &buffer.header, header_size), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutReset(out), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiInStart(nullptr), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::midiOutShortMsg(nullptr, 0x90), mm::MMSYSERR_INVALHANDLE);
}

// ---- input

class input_test : public layer_test {
protected:
    // Buffers go into a deque so the headers the layer holds keep their addresses as more are
    // added; forget() drops the MIM_OPEN note so only data is compared.
    void open(std::size_t buffer_size, std::size_t buffer_count) {
        for (std::size_t i = 0; i < buffer_count; ++i) {
            buffers.emplace_back(buffer_size);
        }
        ASSERT_EQ(layer_probe::open_input(in, static_cast<std::size_t>(pair.input_port_number()),
                                          recorder, buffers),
                  mm::MMSYSERR_NOERROR);
        recorder.forget();
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        pair.send_to_program(bytes.data(), bytes.size());
        mm_layer::drain();
    }
    // Reset comes before close because close refuses with MIDIERR_STILLPLAYING while buffers are
    // still queued.
    void TearDown() override {
        if (in != nullptr) {
            EXPECT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
            EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
        }
        layer_test::TearDown();
    }

    mm::HMIDIIN in = nullptr;
    std::deque<buffer_t> buffers;
};

TEST_F(input_test, bytes_become_notifications_on_the_layers_thread) {
    struct row_t {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t buffer_size;
        std::size_t buffer_count;
        strings expected;
    };
    // Each row opens a fresh input with buffer_count buffers of buffer_size bytes. Short messages
    // come as D: with three bytes and unused bytes zero, so C3 10 gives "D:C3 10 00". A real-time
    // byte is delivered at once, even inside a message or a SysEx. A data byte with no running
    // status, a lone F7, F4 and F5 each come as E:. After F3 01 there is no running status, so the
    // 3C that follows is an error.
    const std::vector<row_t> rows = {
        {"note on", {0x90, 0x3C, 0x40}, 8, 2, {"D:90 3C 40"}},
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x00}, 8, 2, {"D:90 3C 40", "D:90 3E 00"}},
        {"one data byte", {0xC3, 0x10, 0xD1, 0x7F}, 8, 2, {"D:C3 10 00", "D:D1 7F 00"}},
        {"real-time inside a message",
         {0x90, 0xF8, 0x3C, 0x40},
         8,
         2,
         {"D:F8 00 00", "D:90 3C 40"}},
        {"system common",
         {0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF6},
         8,
         2,
         {"D:F2 01 02", "D:F1 05 00", "D:F6 00 00"}},
        {"system common ends running status",
         {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3C},
         8,
         2,
         {"D:90 3C 40", "D:F3 01 00", "E:3C 00 00"}},
        {"stray data, stray end, undefined",
         {0x05, 0xF7, 0xF4, 0xF5},
         8,
         2,
         {"E:05 00 00", "E:F7 00 00", "E:F4 00 00", "E:F5 00 00"}},
        {"sysex in one buffer", {0xF0, 0x01, 0x02, 0xF7}, 8, 2, {"L:F0 01 02 F7"}},
        {"sysex filling its buffer exactly", {0xF0, 0x01, 0x02, 0xF7}, 4, 2, {"L:F0 01 02 F7"}},
        {"sysex over three buffers",
         {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7},
         4,
         3,
         {"L:F0 01 02 03", "L:04 05 06 07", "L:08 F7"}},
        {"real-time inside a sysex",
         {0xF0, 0x01, 0xFE, 0x02, 0xF7},
         8,
         2,
         {"D:FE 00 00", "L:F0 01 02 F7"}},
        {"sysex cut by a status byte",
         {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40},
         8,
         2,
         {"X:F0 01 02", "D:90 3C 40"}},
        {"sysex cut by the next sysex",
         {0xF0, 0x01, 0xF0, 0x02, 0xF7},
         8,
         2,
         {"X:F0 01", "L:F0 02 F7"}},
        {"sysex finding no buffer is lost",
         {0xF0, 1, 2, 3, 4, 5, 0xF7, 0xF0, 9, 0xF7, 0x80, 1, 2},
         4,
         1,
         {"L:F0 01 02 03", "D:80 01 02"}},
    };
    // A SysEx fills buffers in order, giving one L: per full buffer: ten bytes over buffers of
    // four go 4, 4, 2. A status byte that cuts a SysEx hands back the bytes so far as X: and is
    // then parsed as itself. With one buffer of four, F0 01 02 03 fills it; then 04 05 F7 and the
    // whole next SysEx find no buffer and are lost, while 80 01 02 still arrives.
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.buffer_size, row.buffer_count);
        ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
        send(row.bytes);
        EXPECT_EQ(recorder.texts(), row.expected);
        for (const auto& seen : recorder.seen()) {
            // Every notification comes on the layer's delivery thread, and each returned buffer is
            // marked done and prepared and is no longer in the queue.
            EXPECT_EQ(seen.thread, mm_layer::delivery_thread_id());
            if (seen.notification == mm::MIM_LONGDATA || seen.notification == mm::MIM_LONGERROR) {
                EXPECT_EQ(seen.flags & (mm::MHDR_DONE | mm::MHDR_INQUEUE | mm::MHDR_PREPARED),
                          mm::MHDR_DONE | mm::MHDR_PREPARED);
            }
        }
        // Closes this row's input by hand; in is cleared so the fixture's own TearDown does not
        // close it again.
        TearDown();
        in = nullptr;
        // Each row starts from fresh buffers, which are dropped only after reset has handed the
        // old ones back.
        buffers.clear();
        recorder.forget();
    }
}

TEST_F(input_test, bytes_in_pieces_arrive_as_in_one_piece_and_handed_back_buffers_fill_again) {
    // Each byte goes out as its own send, yet the notifications match a single send of all of
    // them. With hand_back, each filled buffer is queued again behind the other, so two buffers of
    // four carry the twelve-byte SysEx as three full pieces, the third in the first buffer again.
    open(4, 2);
    recorder.hand_back = true;
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    const std::vector<std::uint8_t> bytes = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7, 0x90, 1, 2};
    for (const std::uint8_t byte : bytes) {
        pair.send_to_program(&byte, 1);
    }
    mm_layer::drain();
    EXPECT_EQ(recorder.texts(),
              (strings{"L:F0 01 02 03", "L:04 05 06 07", "L:08 09 0A F7", "D:90 01 02"}));
}

// Holds the layer's thread inside the first callback until opened.
struct gate_t {
    // opened lets the held callback go on, and entered tells the test that the layer's thread is
    // now held; both are guarded by lock.
    std::mutex lock;
    std::condition_variable opened_changed;
    bool opened = false;
    bool entered = false;

    static void ZG_MM_CALLBACK on_input(mm::HMIDIIN, mm::UINT notification, mm::DWORD_PTR instance,
                                        mm::DWORD_PTR, mm::DWORD_PTR) {
        auto* self = reinterpret_cast<gate_t*>(instance);
        // Only MIM_DATA is held, because MIM_OPEN comes inside midiInOpen on the test's own
        // thread, where waiting would block the test before it could open the gate.
        if (notification != mm::MIM_DATA) {
            return;
        }
        std::unique_lock<std::mutex> held(self->lock);
        self->entered = true;
        self->opened_changed.notify_all();
        // The wait releases lock, so the test can take it to set opened; notify_all beforehand
        // wakes the test, which is waiting for entered.
        self->opened_changed.wait(held, [self] { return self->opened; });
    }
};

// While the layer's thread waits in the clock byte's callback, 3 MiB of SysEx without its end is
// sent. Once released, the 4 MiB buffer, which had room for all of it, holds only 1 MiB, so the
// rest was dropped before delivery. With no F7 the buffer is not handed back while input runs, so
// its count is read after midiInStop.
TEST_F(layer_test, bytes_beyond_the_backlog_limit_are_lost_as_in_an_overflowing_port) {
    gate_t gate;
    mm::HMIDIIN in = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(pair.input_port_number()),
                             reinterpret_cast<mm::DWORD_PTR>(&gate_t::on_input),
                             reinterpret_cast<mm::DWORD_PTR>(&gate), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    buffer_t big(4 << 20);
    ASSERT_EQ(mm::midiInPrepareHeader(in, &big.header, header_size), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInAddBuffer(in, &big.header, header_size), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    const std::uint8_t clock = 0xF8;
    pair.send_to_program(&clock, 1);
    {
        std::unique_lock<std::mutex> held(gate.lock);
        // Waiting for entered makes sure the layer's thread is inside the clock's callback before
        // the SysEx is sent.
        gate.opened_changed.wait(held, [&gate] { return gate.entered; });
    }
    // The layer's thread is held: 3 MiB of one SysEx pile up, without its end.
    std::vector<std::uint8_t> sysex(3 << 20, 0x11);
    sysex.front() = 0xF0;
    pair.send_to_program(sysex.data(), sysex.size());
    {
        std::lock_guard<std::mutex> held(gate.lock);
        gate.opened = true;
    }
    gate.opened_changed.notify_all();
    mm_layer::drain();
    ASSERT_EQ(mm::midiInStop(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(big.header.dwBytesRecorded, 1u << 20);
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
}

// Bytes sent before start or after stop are dropped, not kept for later: starting afterwards
// delivers none of the first note.
TEST_F(input_test, nothing_arrives_before_start_or_after_stop) {
    open(8, 2);
    send({0x90, 0x3C, 0x40});
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStop(in), mm::MMSYSERR_NOERROR);
    send({0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7});
    EXPECT_TRUE(recorder.texts().empty());
}

// Stop hands back only the buffer holding F0 01 02, and does so on the calling thread. The two
// untouched buffers stay queued, so close is refused until the fixture's reset returns them.
TEST_F(input_test, stop_hands_back_a_partly_filled_buffer_and_keeps_the_empty_ones) {
    open(8, 3);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    send({0xF0, 0x01, 0x02});
    ASSERT_EQ(mm::midiInStop(in), mm::MMSYSERR_NOERROR);
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "L:F0 01 02");
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(mm::midiInClose(in), mm::MIDIERR_STILLPLAYING);
}

// With the stop fault set, stop hands back nothing. Reset then returns the partial buffer first
// and the untouched one empty, as "L:".
TEST_F(input_test, a_stop_that_keeps_the_partly_filled_buffer_leaves_it_to_the_reset) {
    mm_faults::set_stop(mm_faults::stop_t::keeps_partial_buffer);
    open(8, 2);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    send({0xF0, 0x01, 0x02});
    ASSERT_EQ(mm::midiInStop(in), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(recorder.seen().empty());
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.texts(), (strings{"L:F0 01 02", "L:"}));
}

// Close is refused while buffers are queued. Reset returns all three in the order they were
// queued: the one holding F0 01 first, then the two untouched ones empty, each on the calling
// thread with done set and in-queue cleared.
TEST_F(input_test, reset_hands_back_every_buffer_on_the_calling_thread_untouched_ones_empty) {
    open(8, 3);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    send({0xF0, 0x01});
    EXPECT_EQ(mm::midiInClose(in), mm::MIDIERR_STILLPLAYING);
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    const auto seen = recorder.seen();
    EXPECT_EQ(recorder.texts(), (strings{"L:F0 01", "L:", "L:"}));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // param1 is the header's address, so the order of the notes matches the order of the
        // buffers in the deque.
        EXPECT_EQ(seen[i].param1, reinterpret_cast<mm::DWORD_PTR>(&buffers[i].header));
        EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
        EXPECT_EQ(seen[i].flags & (mm::MHDR_DONE | mm::MHDR_INQUEUE), mm::MHDR_DONE);
    }
    // Reset also stops input.
    send({0x90, 0x3C, 0x40});
    // Reset also stopped input, so the note sent after it adds nothing. Close now succeeds, and in
    // is cleared for the fixture's TearDown.
    EXPECT_EQ(recorder.seen().size(), 3u);
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    in = nullptr;
}

// Walks one header through its flags. Adding an unprepared header is refused, as are preparing
// with a size below the oldest MIDIHDR, a null header and a zero-length buffer. Prepare sets only
// PREPARED, and add adds INQUEUE. A queued header can be neither added again nor unprepared, and
// after reset, unprepare leaves only DONE.
TEST_F(input_test, header_checks) {
    open(8, 1);
    buffer_t fresh(8);
    buffer_t empty(0);
    EXPECT_EQ(mm::midiInAddBuffer(in, &fresh.header, header_size), mm::MIDIERR_UNPREPARED);
    EXPECT_EQ(mm::midiInPrepareHeader(in, &fresh.header, oldest_header_size - 1),
              mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiInPrepareHeader(in, nullptr, header_size), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiInPrepareHeader(in, &empty.header, header_size), mm::MMSYSERR_INVALPARAM);
    ASSERT_EQ(mm::midiInPrepareHeader(in, &fresh.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(fresh.header.dwFlags, mm::MHDR_PREPARED);
    ASSERT_EQ(mm::midiInAddBuffer(in, &fresh.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(fresh.header.dwFlags, mm::MHDR_PREPARED | mm::MHDR_INQUEUE);
    EXPECT_EQ(mm::midiInAddBuffer(in, &fresh.header, header_size), mm::MIDIERR_STILLPLAYING);
    EXPECT_EQ(mm::midiInUnprepareHeader(in, &fresh.header, header_size), mm::MIDIERR_STILLPLAYING);
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInUnprepareHeader(in, &fresh.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(fresh.header.dwFlags, mm::MHDR_DONE);
}

// ---- output

class output_test : public layer_test {
protected:
    // The output is opened with the recorder as callback, and the MOM_OPEN note is dropped so each
    // test sees only its own sends.
    void SetUp() override {
        layer_test::SetUp();
        ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(pair.output_port_number()),
                                  recorder_t::out_callback(), recorder.instance(),
                                  mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
        recorder.forget();
    }
    void TearDown() override {
        // Reset comes first so pending or held sends are finished and close is not refused as
        // still playing.
        EXPECT_EQ(mm::midiOutReset(out), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
        layer_test::TearDown();
    }
    // Each message stays in the deque for the rest of the test, so its header keeps its address
    // while the layer holds it; it comes back prepared but not yet sent.
    buffer_t& long_message(const std::vector<std::uint8_t>& bytes) {
        messages.emplace_back(bytes.size());
        std::copy(bytes.begin(), bytes.end(), messages.back().bytes.begin());
        EXPECT_EQ(mm::midiOutPrepareHeader(out, &messages.back().header, header_size),
                  mm::MMSYSERR_NOERROR);
        return messages.back();
    }

    mm::HMIDIOUT out = nullptr;
    std::deque<buffer_t> messages;
};

TEST_F(output_test, a_short_message_sends_as_many_bytes_as_its_status_calls_for) {
    struct row_t {
        const char* name;
        mm::DWORD word;
        const char* expected;
    };
    // A word packs the status in its lowest byte and the data above it. The rows run in order and
    // share the port's running status. 0x00403E has data in its low byte, so the 90 before it is
    // used, giving 90 3E 40. C3 takes one data byte, so 99 is not sent. F8 leaves the status 91 in
    // place, so 3F then sends 91 3F 00.
    const row_t rows[] = {
        {"note on", 0x403C90, "90 3C 40"},
        {"running status", 0x00403E, "90 3E 40"},
        {"program change ignores the third byte", 0x9910C3, "C3 10"},
        {"pitch bend", 0x7F00E1, "E1 00 7F"},
        {"song position", 0x0201F2, "F2 01 02"},
        {"time code", 0x0005F1, "F1 05"},
        {"a new channel status", 0x403C91, "91 3C 40"},
        {"clock leaves running status", 0x0000F8, "F8"},
        {"running status after a clock", 0x00003F, "91 3F 00"},
        {"tune request", 0x0000F6, "F6"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = peer.messages().size();
        ASSERT_EQ(mm::midiOutShortMsg(out, row.word), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(peer.messages().size(), before + 1);
        EXPECT_EQ(peer.messages().back(), row.expected);
    }
    const std::size_t before = peer.messages().size();
    // F0 and F7 are not short messages. After F6, which ended running status, a data byte on its
    // own has no status to go with. All three are refused, and nothing reaches the peer.
    EXPECT_EQ(mm::midiOutShortMsg(out, 0xF0), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutShortMsg(out, 0xF7), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutShortMsg(out, 0x3C), mm::MMSYSERR_INVALPARAM) << "no running status";
    EXPECT_EQ(peer.messages().size(), before);
}

TEST_F(output_test, a_long_send_is_reported_done_later_on_the_layers_thread) {
    buffer_t& message = long_message({0xF0, 0x01, 0x02, 0xF7});
    // The peer has the bytes when midiOutLongMsg returns, but MOM_DONE waits for the layer's
    // thread, which drain runs. The notification carries the header's address, with DONE and
    // PREPARED set.
    ASSERT_EQ(mm::midiOutLongMsg(out, &message.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(peer.messages(), strings{"F0 01 02 F7"});
    mm_layer::drain();
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "done");
    EXPECT_EQ(seen[0].param1, reinterpret_cast<mm::DWORD_PTR>(&message.header));
    EXPECT_EQ(seen[0].thread, mm_layer::delivery_thread_id());
    EXPECT_EQ(seen[0].flags, mm::MHDR_DONE | mm::MHDR_PREPARED);
}

TEST_F(output_test, a_long_send_can_be_reported_done_before_the_call_returns) {
    // With at_once completion, MOM_DONE comes inside midiOutLongMsg on the calling thread, and the
    // flags are final when the call returns.
    mm_faults::set_completion(mm_faults::completion_t::at_once);
    buffer_t& message = long_message({0xF0, 0x7E, 0xF7});
    ASSERT_EQ(mm::midiOutLongMsg(out, &message.header, header_size), mm::MMSYSERR_NOERROR);
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "done");
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(message.header.dwFlags, mm::MHDR_DONE | mm::MHDR_PREPARED);
}

// While completions are held, each send stays pending. The same header can be neither sent again
// nor unprepared, but a second header still goes out; short sends are refused as not ready, and
// close as still playing. Once released, both sends are reported done in the order they were made,
// and short sends work again.
TEST_F(output_test, held_sends_keep_the_port_busy_until_released_or_reset) {
    mm_faults::hold_completions();
    buffer_t& first = long_message({0xF0, 0x01, 0xF7});
    buffer_t& second = long_message({0xF0, 0x02, 0xF7});
    ASSERT_EQ(mm::midiOutLongMsg(out, &first.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutLongMsg(out, &first.header, header_size), mm::MIDIERR_STILLPLAYING);
    EXPECT_EQ(mm::midiOutUnprepareHeader(out, &first.header, header_size),
              mm::MIDIERR_STILLPLAYING);
    ASSERT_EQ(mm::midiOutLongMsg(out, &second.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(peer.messages(), (strings{"F0 01 F7", "F0 02 F7"}));
    mm_layer::drain();
    EXPECT_TRUE(recorder.seen().empty());
    EXPECT_EQ(mm::midiOutShortMsg(out, 0x403C90), mm::MIDIERR_NOTREADY);
    EXPECT_EQ(mm::midiOutClose(out), mm::MIDIERR_STILLPLAYING);

    mm_faults::release_completions();
    mm_layer::drain();
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].param1, reinterpret_cast<mm::DWORD_PTR>(&first.header));
    EXPECT_EQ(seen[1].param1, reinterpret_cast<mm::DWORD_PTR>(&second.header));
    EXPECT_EQ(mm::midiOutShortMsg(out, 0x403C90), mm::MMSYSERR_NOERROR);
}

TEST_F(output_test, reset_finishes_every_pending_send_on_the_calling_thread) {
    // Completions are held back in both modes, so reset must finish each pending send itself, in
    // order, on the calling thread, and releasing afterwards must report none of them again.
    // long_message adds new headers each round, so no header is reused.
    for (const auto mode : {mm_faults::completion_t::later, mm_faults::completion_t::at_once}) {
        mm_faults::hold_completions();
        mm_faults::set_completion(mode);
        buffer_t& first = long_message({0xF0, 0x01, 0xF7});
        buffer_t& second = long_message({0xF0, 0x02, 0xF7});
        ASSERT_EQ(mm::midiOutLongMsg(out, &first.header, header_size), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutLongMsg(out, &second.header, header_size), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutReset(out), mm::MMSYSERR_NOERROR);
        const auto seen = recorder.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].param1, reinterpret_cast<mm::DWORD_PTR>(&first.header));
        EXPECT_EQ(seen[1].param1, reinterpret_cast<mm::DWORD_PTR>(&second.header));
        for (const auto& s : seen) {
            EXPECT_EQ(s.thread, std::this_thread::get_id());
        }
        // Nothing is reported twice when the holding ends.
        mm_faults::release_completions();
        mm_layer::drain();
        EXPECT_EQ(recorder.seen().size(), 2u);
        recorder.forget();
    }
}

TEST_F(output_test, long_send_header_checks) {
    // An unprepared header is refused, as are preparing with too short a size and preparing an
    // empty buffer, and nothing reaches the peer.
    buffer_t unprepared(4);
    EXPECT_EQ(mm::midiOutLongMsg(out, &unprepared.header, header_size), mm::MIDIERR_UNPREPARED);
    EXPECT_EQ(mm::midiOutPrepareHeader(out, &unprepared.header, oldest_header_size - 1),
              mm::MMSYSERR_INVALPARAM);
    buffer_t empty(0);
    EXPECT_EQ(mm::midiOutPrepareHeader(out, &empty.header, header_size), mm::MMSYSERR_INVALPARAM);
    EXPECT_TRUE(peer.messages().empty());
}

TEST_F(output_test, a_peer_may_answer_from_inside_receive) {
    // The peer sends every message back into the input from inside receive, so the note sent on
    // the output must arrive on the input. "open" stays in the texts because in_recorder was never
    // told to forget.
    peer.echo_to = &pair;
    mm::HMIDIIN in = nullptr;
    recorder_t in_recorder;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(pair.input_port_number()),
                             recorder_t::in_callback(), in_recorder.instance(),
                             mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutShortMsg(out, 0x403C90), mm::MMSYSERR_NOERROR);
    mm_layer::drain();
    EXPECT_EQ(in_recorder.texts(), (strings{"open", "D:90 3C 40"}));
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
}

TEST_F(layer_test, a_removed_port_fails_sends_and_starts_but_still_closes) {
    // Once the pair is gone, preparing a header still works, but sends and start report no driver.
    // Reset and close still succeed, and the removed pair's peer never receives anything.
    layer_probe::peer_t other;
    auto gone = std::make_unique<virtual_ports::port_pair_t>("gone", other);
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(gone->input_port_number()), 0, 0,
                             mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(gone->output_port_number()), 0, 0,
                              mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    gone.reset();
    buffer_t message(3);
    ASSERT_EQ(mm::midiOutPrepareHeader(out, &message.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutShortMsg(out, 0x403C90), mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiOutLongMsg(out, &message.header, header_size), mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiInStart(in), mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutReset(out), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(other.messages().empty());
}

// ---- header sizes and flags

// A header with a guard pattern where a newer MIDIHDR goes on past the oldest one.
struct oldest_header_t : buffer_t {
    // The bytes from dwOffset to the end of the header, which a header of oldest_header_size
    // lacks, are set to 0xA5; tail_untouched checks that no call wrote to them.
    explicit oldest_header_t(std::size_t size) : buffer_t(size) {
        std::memset(&header.dwOffset, 0xA5, sizeof header - oldest_header_size);
    }
    bool tail_untouched() const {
        const auto* tail = reinterpret_cast<const unsigned char*>(&header.dwOffset);
        for (std::size_t i = 0; i < sizeof header - oldest_header_size; ++i) {
            if (tail[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

// Every header call, on both sides, refuses a size one byte below the oldest MIDIHDR, accepts the
// oldest size and then works as usual: the long send reaches the peer, and the answer fills the
// buffer. The guard bytes past the oldest size stay as they were, so the layer writes nothing
// beyond the size it was given.
TEST_F(layer_test, every_header_call_takes_the_oldest_header_size_and_nothing_shorter) {
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(pair.input_port_number()),
                             recorder_t::in_callback(), recorder.instance(), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(pair.output_port_number()),
                              recorder_t::out_callback(), recorder.instance(),
                              mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    oldest_header_t buffer(8);
    oldest_header_t message(3);
    std::memcpy(message.bytes.data(), "\xF0\x01\xF7", 3);
    constexpr mm::UINT short_size = oldest_header_size - 1;

    EXPECT_EQ(mm::midiInPrepareHeader(in, &buffer.header, short_size), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutPrepareHeader(out, &message.header, short_size), mm::MMSYSERR_INVALPARAM);
    ASSERT_EQ(mm::midiInPrepareHeader(in, &buffer.header, oldest_header_size),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutPrepareHeader(out, &message.header, oldest_header_size),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInAddBuffer(in, &buffer.header, short_size), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutLongMsg(out, &message.header, short_size), mm::MMSYSERR_INVALPARAM);
    ASSERT_EQ(mm::midiInAddBuffer(in, &buffer.header, oldest_header_size), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out, &message.header, oldest_header_size), mm::MMSYSERR_NOERROR);
    const std::uint8_t answer[] = {0xF0, 0x02, 0xF7};
    pair.send_to_program(answer, sizeof answer);
    mm_layer::drain();
    EXPECT_EQ(peer.messages(), strings{"F0 01 F7"});
    // Both open notes come first, since neither was forgotten, followed by the send's done and
    // then the answer, which was sent after it.
    EXPECT_EQ(recorder.texts(), (strings{"open", "open", "done", "L:F0 02 F7"}));

    EXPECT_EQ(mm::midiInUnprepareHeader(in, &buffer.header, short_size), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiOutUnprepareHeader(out, &message.header, short_size),
              mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(mm::midiInUnprepareHeader(in, &buffer.header, oldest_header_size),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutUnprepareHeader(out, &message.header, oldest_header_size),
              mm::MMSYSERR_NOERROR);
    // Unpreparing each header after it came back leaves only DONE.
    EXPECT_EQ(buffer.header.dwFlags, mm::MHDR_DONE);
    EXPECT_EQ(message.header.dwFlags, mm::MHDR_DONE);
    EXPECT_TRUE(buffer.tail_untouched());
    EXPECT_TRUE(message.tail_untouched());
    EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
}

// What a header's flags become when it is prepared, or unprepared, on either side.
class header_flags_test : public layer_test {
protected:
    // Both sides open without callbacks, since only results and flags are compared.
    void SetUp() override {
        layer_test::SetUp();
        ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(pair.input_port_number()), 0, 0,
                                 mm::CALLBACK_NULL),
                  mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(pair.output_port_number()), 0, 0,
                                  mm::CALLBACK_NULL),
                  mm::MMSYSERR_NOERROR);
    }
    void TearDown() override {
        EXPECT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiOutReset(out), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
        layer_test::TearDown();
    }
    // Runs `call` on a header with flags `before` on the input side, then on the
    // output side; expects `result` and flags `after` on both.
    template <typename InCall, typename OutCall>
    void expect(InCall in_call, OutCall out_call, mm::DWORD before, mm::MMRESULT result,
                mm::DWORD after) {
        // The same call and starting flags are tried on a new header in each direction, so input
        // and output are held to one table.
        buffer_t in_header(4);
        in_header.header.dwFlags = before;
        EXPECT_EQ(in_call(in, &in_header.header, header_size), result) << "input";
        EXPECT_EQ(in_header.header.dwFlags, after) << "input";
        buffer_t out_header(4);
        out_header.header.dwFlags = before;
        EXPECT_EQ(out_call(out, &out_header.header, header_size), result) << "output";
        EXPECT_EQ(out_header.header.dwFlags, after) << "output";
    }

    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
};

TEST_F(header_flags_test, preparing_clears_done_and_in_queue_and_leaves_prepared) {
    constexpr mm::DWORD other_bit = 0x10; // not one of the layer's: left alone
    struct row_t {
        const char* name;
        mm::DWORD before;
        mm::DWORD after;
    };
    // Preparing an unprepared header sets PREPARED and clears DONE and INQUEUE but keeps any other
    // bit, so 0x10 | DONE becomes 0x10 | PREPARED. A header that is already prepared is left as it
    // is, DONE included.
    const row_t rows[] = {
        {"fresh", 0, mm::MHDR_PREPARED},
        {"done", mm::MHDR_DONE, mm::MHDR_PREPARED},
        {"left in queue", mm::MHDR_INQUEUE, mm::MHDR_PREPARED},
        {"done and in queue", mm::MHDR_DONE | mm::MHDR_INQUEUE, mm::MHDR_PREPARED},
        {"another bit", other_bit | mm::MHDR_DONE, other_bit | mm::MHDR_PREPARED},
        {"already prepared", mm::MHDR_PREPARED | mm::MHDR_DONE, mm::MHDR_PREPARED | mm::MHDR_DONE},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        expect(mm::midiInPrepareHeader, mm::midiOutPrepareHeader, row.before, mm::MMSYSERR_NOERROR,
               row.after);
    }
}

TEST_F(header_flags_test, unpreparing_a_header_that_is_not_prepared_succeeds_and_leaves_its_flags) {
    // A header that was never prepared unprepares without error, and its flags stay as given,
    // INQUEUE included.
    const mm::DWORD rows[] = {0, mm::MHDR_DONE, mm::MHDR_INQUEUE, mm::MHDR_DONE | mm::MHDR_INQUEUE};
    for (const mm::DWORD flags : rows) {
        SCOPED_TRACE(flags);
        expect(mm::midiInUnprepareHeader, mm::midiOutUnprepareHeader, flags, mm::MMSYSERR_NOERROR,
               flags);
    }
}

TEST_F(header_flags_test, preparing_a_queued_header_again_leaves_it_queued) {
    // Preparing a queued header again succeeds and changes nothing, and unpreparing it is refused
    // while it is queued. Reset returns it with DONE set beside PREPARED.
    buffer_t buffer(8);
    ASSERT_EQ(mm::midiInPrepareHeader(in, &buffer.header, header_size), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInAddBuffer(in, &buffer.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiInPrepareHeader(in, &buffer.header, header_size), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(buffer.header.dwFlags, mm::MHDR_PREPARED | mm::MHDR_INQUEUE);
    EXPECT_EQ(mm::midiInUnprepareHeader(in, &buffer.header, header_size), mm::MIDIERR_STILLPLAYING);
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(buffer.header.dwFlags, mm::MHDR_PREPARED | mm::MHDR_DONE);
}

// ---- faults on demand

TEST_F(layer_test, every_fault_refuses_its_call_as_often_as_asked_and_no_more) {
    // Each row names a call, the refusal injected for it, and the result that call must then give.
    struct row_t {
        const char* name;
        mm_faults::call_t call;
        mm::MMRESULT result;
    };
    const row_t rows[] = {
        {"input caps", mm_faults::call_t::in_caps, mm::MMSYSERR_NODRIVER},
        {"output caps", mm_faults::call_t::out_caps, mm::MMSYSERR_NODRIVER},
        {"input open", mm_faults::call_t::in_open, mm::MMSYSERR_ALLOCATED},
        {"output open", mm_faults::call_t::out_open, mm::MMSYSERR_NOMEM},
        {"input prepare", mm_faults::call_t::in_prepare, mm::MMSYSERR_NOMEM},
        {"input add buffer", mm_faults::call_t::in_add_buffer, mm::MMSYSERR_ERROR},
        {"input start", mm_faults::call_t::in_start, mm::MMSYSERR_ERROR},
        {"output prepare", mm_faults::call_t::out_prepare, mm::MMSYSERR_NOMEM},
        {"short send", mm_faults::call_t::out_short, mm::MIDIERR_NOTREADY},
        {"long send", mm_faults::call_t::out_long, mm::MMSYSERR_ERROR},
    };
    const auto in_port = static_cast<mm::UINT>(pair.input_port_number());
    const auto out_port = static_cast<mm::UINT>(pair.output_port_number());
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        mm::HMIDIIN in = nullptr;
        mm::HMIDIOUT out = nullptr;
        buffer_t in_buffer(4);
        buffer_t out_message(3);
        // The open rows open the port themselves inside the loop, so the ports are opened up front
        // only for the other rows; otherwise the loop's opens would find them taken.
        const bool opens =
            row.call == mm_faults::call_t::in_open || row.call == mm_faults::call_t::out_open;
        if (!opens) {
            ASSERT_EQ(mm::midiInOpen(&in, in_port, 0, 0, mm::CALLBACK_NULL), 0u);
            ASSERT_EQ(mm::midiOutOpen(&out, out_port, 0, 0, mm::CALLBACK_NULL), 0u);
        }
        // The add and long-send rows need a prepared header, since an unprepared one would be
        // refused regardless of the fault.
        if (row.call == mm_faults::call_t::in_add_buffer) {
            ASSERT_EQ(mm::midiInPrepareHeader(in, &in_buffer.header, header_size), 0u);
        }
        if (row.call == mm_faults::call_t::out_long) {
            ASSERT_EQ(mm::midiOutPrepareHeader(out, &out_message.header, header_size), 0u);
        }
        // One call passes, then two are refused, then they pass again.
        mm_faults::refuse(row.call, row.result, 2, 1);
        for (const mm::MMRESULT expected :
             {mm::MMSYSERR_NOERROR, row.result, row.result, mm::MMSYSERR_NOERROR}) {
            mm::MMRESULT got = 0;
            switch (row.call) {
            case mm_faults::call_t::in_caps: {
                mm::MIDIINCAPSW caps{};
                got = mm::midiInGetDevCapsW(in_port, &caps, sizeof caps);
                break;
            }
            case mm_faults::call_t::out_caps: {
                mm::MIDIOUTCAPSW caps{};
                got = mm::midiOutGetDevCapsW(out_port, &caps, sizeof caps);
                break;
            }
            case mm_faults::call_t::in_open:
                got = mm::midiInOpen(&in, in_port, 0, 0, mm::CALLBACK_NULL);
                // A successful open is closed at once, so the next try is not refused as
                // allocated.
                if (got == 0) {
                    ASSERT_EQ(mm::midiInClose(in), 0u);
                }
                break;
            case mm_faults::call_t::out_open:
                got = mm::midiOutOpen(&out, out_port, 0, 0, mm::CALLBACK_NULL);
                if (got == 0) {
                    ASSERT_EQ(mm::midiOutClose(out), 0u);
                }
                break;
            case mm_faults::call_t::in_prepare:
                got = mm::midiInPrepareHeader(in, &in_buffer.header, header_size);
                break;
            case mm_faults::call_t::in_add_buffer:
                got = mm::midiInAddBuffer(in, &in_buffer.header, header_size);
                // A queued buffer is taken back by reset so the next add is not refused as still
                // playing, and a refused add must leave INQUEUE clear.
                if (got == 0) {
                    ASSERT_EQ(mm::midiInReset(in), 0u);
                } else {
                    EXPECT_EQ(in_buffer.header.dwFlags & mm::MHDR_INQUEUE, 0u);
                }
                break;
            case mm_faults::call_t::in_start:
                got = mm::midiInStart(in);
                break;
            case mm_faults::call_t::out_prepare:
                got = mm::midiOutPrepareHeader(out, &out_message.header, header_size);
                break;
            case mm_faults::call_t::out_short:
                got = mm::midiOutShortMsg(out, 0x403C90);
                break;
            case mm_faults::call_t::out_long:
                got = mm::midiOutLongMsg(out, &out_message.header, header_size);
                // Draining lets the completion arrive, so the next send of this header is not
                // refused as still playing.
                mm_layer::drain();
                break;
            }
            EXPECT_EQ(got, expected);
        }
        if (!opens) {
            ASSERT_EQ(mm::midiInReset(in), 0u);
            ASSERT_EQ(mm::midiInClose(in), 0u);
            ASSERT_EQ(mm::midiOutReset(out), 0u);
            ASSERT_EQ(mm::midiOutClose(out), 0u);
        }
        // Clears the refusal counts so nothing carries into the next row.
        mm_faults::reset();
    }
}

} // namespace
