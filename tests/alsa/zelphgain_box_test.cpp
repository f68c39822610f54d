// zelphgain-box through the kernel sequencer: found by its port name, it
// answers MSCP as the box does, prints what the array receives and ends
// cleanly on a signal.
#include "control/box_port_match.h"
#include "control/mscp.h"
#include "platform/mm_layer.h"
#include "tests/alsa/child_process.h"
#include "tests/alsa/seq_peer.h"
#include "tests/platform/layer_probe.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The last device with the box's default name, or nothing.
std::optional<std::size_t> box_port(const std::vector<std::string>& names) {
    return box_port::last_match(names, box_port::default_name);
}

class zelphgain_box_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The box of the test before may still be on its way out.
        ASSERT_TRUE(seq_peer::eventually([] { return !box_port(seq_peer::input_names()); }, 10s));
        box = std::make_unique<child_process_t>(std::vector<std::string>{ZG_BOX_PROGRAM});
        ASSERT_TRUE(box->started());
        ASSERT_TRUE(seq_peer::eventually(
            [] { return box_port(seq_peer::input_names()) && box_port(seq_peer::output_names()); },
            10s));
        // The box must use the port name of the real device.
        EXPECT_EQ(seq_peer::input_names()[*box_port(seq_peer::input_names())],
                  "TCAT Dice EVM Platform MIDI 1");
        // Two 256-byte buffers are queued for incoming SysEx, recorded by `recorder`.
        ASSERT_EQ(
            layer_probe::open_input(in, *box_port(seq_peer::input_names()), recorder, buffers),
            mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
        // The box's output port is opened by its device number, with no callback.
        ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(*box_port(seq_peer::output_names())),
                                  0, 0, mm::CALLBACK_NULL),
                  mm::MMSYSERR_NOERROR);
    }
    void TearDown() override {
        if (in != nullptr) {
            // Reset comes before close, so queued buffers are handed back before the device is
            // closed.
            mm::midiInReset(in);
            mm::midiInClose(in);
        }
        if (out != nullptr) {
            mm::midiOutReset(out);
            mm::midiOutClose(out);
        }
    }

    void send(const std::uint8_t* message) {
        // The layer takes a char buffer, so the message is copied into one.
        std::vector<char> bytes(message, message + mscp_message_size);
        mm::MIDIHDR header{};
        header.lpData = bytes.data();
        header.dwBufferLength = mscp_message_size;
        ASSERT_EQ(mm::midiOutPrepareHeader(out, &header, sizeof header), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutLongMsg(out, &header, sizeof header), mm::MMSYSERR_NOERROR);
        // The header and bytes are locals, so they must stay until the layer marks the send done
        // before unprepare and return.
        ASSERT_TRUE(seq_peer::eventually([&] { return (header.dwFlags & mm::MHDR_DONE) != 0; }));
        ASSERT_EQ(mm::midiOutUnprepareHeader(out, &header, sizeof header), mm::MMSYSERR_NOERROR);
    }

    // The first whole SysEx the box sent back.
    std::vector<std::uint8_t> answer() {
        std::vector<std::uint8_t> got;
        seq_peer::eventually([&] {
            for (const layer_probe::seen_t& seen : recorder.seen()) {
                if (seen.notification == mm::MIM_LONGDATA) {
                    // For long data the first parameter carries the returned header, whose
                    // dwBytesRecorded gives the length received.
                    const auto* header = reinterpret_cast<const mm::MIDIHDR*>(seen.param1);
                    const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
                    got.assign(data, data + header->dwBytesRecorded);
                    return true;
                }
            }
            return false;
        });
        return got;
    }

    std::unique_ptr<child_process_t> box;
    layer_probe::recorder_t recorder;
    layer_probe::buffer_t buffers[2] = {layer_probe::buffer_t(256), layer_probe::buffer_t(256)};
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
};

TEST_F(zelphgain_box_test, a_gain_table_reaches_the_array_and_is_confirmed) {
    std::string payload;
    for (int capsule = 0; capsule < 32; ++capsule) {
        // Two hex digits per capsule, 32 capsules: 64 payload characters in all, the size given to
        // mscp_build.
        payload += "DB"; // 219: 12 dB
    }
    std::uint8_t message[mscp_message_size];
    ASSERT_EQ(mscp_build(message, 0x00, 0x0A, mscp_type_ch, 0x1234, 0x90000, payload.data(), 64),
              0);
    send(message);
    // The box prints what the array received before answering.
    EXPECT_TRUE(box->wait_for_output("gain table 32 × 219 (12.0 dB)\n", 5s)) << box->output();

    // The answer must be a well-formed message of full size, a confirmation carrying the request's
    // id 0x1234.
    const std::vector<std::uint8_t> got = answer();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(mscp_message_size));
    ASSERT_EQ(mscp_check_header(got.data(), mscp_message_size), 0);
    ASSERT_EQ(mscp_check_message(got.data(), mscp_message_size), 0);
    EXPECT_EQ(mscp_get_type(got.data()), mscp_type_cf);
    EXPECT_EQ(mscp_get_id(got.data()), 0x1234u);

    // SIGTERM must end the box with status 0, and its port must disappear from the device list.
    box->signal(SIGTERM);
    EXPECT_EQ(box->wait_for_exit(10s), 0) << box->errors();
    // Its port goes with it.
    EXPECT_TRUE(seq_peer::eventually([] { return !box_port(seq_peer::input_names()); }));
}

TEST_F(zelphgain_box_test, ends_well_on_an_interrupt) {
    // SIGINT ends the box with status 0 as well.
    box->signal(SIGINT);
    EXPECT_EQ(box->wait_for_exit(10s), 0) << box->errors();
}

} // namespace
