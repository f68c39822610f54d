// The ALSA driver under the layer against the real kernel sequencer, with
// snd-seq-dummy ("Midi Through") and snd-virmidi loaded.
#include "control/box_port_match.h"
#include "midi/midi_msg_pool.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "platform/mm_layer.h"
#include "platform/utf16.h"
#include "tests/alsa/seq_peer.h"
#include "tests/platform/layer_probe.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using seq_peer::bytes_t;
using namespace std::chrono_literals;

struct listed_t {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

// What the kernel says the lists should hold, client by client, port by port.
listed_t kernel_ports() {
    listed_t expected;
    snd_seq_t* seq = nullptr;
    // If the sequencer cannot be opened, the expected lists stay empty.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return expected;
    }
    snd_seq_client_info_t* client;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port;
    snd_seq_port_info_alloca(&port);
    // A client of -1 starts the walk before the first client, so snd_seq_query_next_client()
    // visits clients in increasing number. Ports start from -1 the same way.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        // The system client and this query's own client are left out of the expected lists.
        if (number == SND_SEQ_CLIENT_SYSTEM || number == snd_seq_client_id(seq)) {
            continue;
        }
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            // As the layer reports them: without the spaces some drivers pad
            // names with, 31 UTF-16 code units, narrowed.
            std::string kernel_name = snd_seq_port_info_get_name(port);
            // For an empty or all-space name, find_last_not_of gives npos, and npos + 1 wraps to
            // 0, so the whole name is erased.
            kernel_name.erase(kernel_name.find_last_not_of(' ') + 1);
            std::u16string wide = mm_driver::to_utf16(kernel_name);
            std::string name;
            // Keeps only the low byte of each code unit, so U+00E9 becomes the single byte 0xE9,
            // not its two UTF-8 bytes.
            for (const char16_t unit : wide.substr(0, 31)) {
                name.push_back(static_cast<char>(unit & 0xFF));
            }
            // An input of the program needs both the read and the subscribe-read bits; an output
            // needs both write bits.
            if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) ==
                (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) {
                expected.inputs.push_back(name);
            }
            if ((caps & (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) ==
                (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) {
                expected.outputs.push_back(name);
            }
        }
    }
    snd_seq_close(seq);
    return expected;
}

bool starts_with(const std::string& text, const std::string& start) {
    // rfind from position 0 can only match at 0, so this is a prefix test.
    return text.rfind(start, 0) == 0;
}

TEST(listing, every_subscribable_port_in_client_then_port_order_with_its_name) {
    const std::vector<std::string> inputs = seq_peer::input_names();
    const std::vector<std::string> outputs = seq_peer::output_names();
    const listed_t expected = kernel_ports();
    EXPECT_EQ(inputs, expected.inputs);
    EXPECT_EQ(outputs, expected.outputs);
    EXPECT_NE(seq_peer::number_of(inputs, "Midi Through Port-0"), -1);
    EXPECT_NE(seq_peer::number_of(outputs, "Midi Through Port-0"), -1);
    // snd-virmidi pads its port names with spaces; they are listed without,
    // as Windows implementations on the same sequencer list them.
    EXPECT_NE(seq_peer::number_of(inputs, "VirMIDI 0-0"), -1);
    EXPECT_NE(seq_peer::number_of(outputs, "VirMIDI 0-0"), -1);
    // No listed name may end in padding, and each list must hold at least one VirMIDI port.
    for (const std::vector<std::string>* names : {&inputs, &outputs}) {
        int virmidi = 0;
        for (const std::string& name : *names) {
            virmidi += starts_with(name, "VirMIDI ") ? 1 : 0;
            EXPECT_NE(name.back(), ' ') << '"' << name << '"';
        }
        EXPECT_GE(virmidi, 1);
    }
}

// The kernel takes port names of up to 63 bytes; the MIDI API lists 31
// characters of them, and the box is still found by its whole nickname.
TEST(listing, a_long_nickname_comes_out_cut_and_the_box_is_still_found) {
    // The nickname is 27 characters, so the 31 code units listed keep it plus " MID" from the port
    // name " ... MIDI 1".
    const std::string nickname = "Studio A Left Rack DARU Box";
    const std::string listed = nickname + " MID";
    seq_peer::peer_t box(nickname, nickname + " MIDI 1");
    ASSERT_TRUE(box.ok());
    // The port appears in the lists some time after the peer registers it, so the test waits for
    // it.
    ASSERT_TRUE(seq_peer::eventually(
        [&] { return seq_peer::number_of(seq_peer::output_names(), listed) != -1; }));
    for (const std::vector<std::string>& names :
         {seq_peer::input_names(), seq_peer::output_names()}) {
        // The listed name is cut, yet last_match() still finds the port by the whole nickname.
        const auto found = box_port::last_match(names, nickname);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(names[*found], listed);
    }
}

TEST(hot_plug, ports_that_come_are_added_at_the_end_and_those_that_go_are_removed) {
    const std::size_t before_in = seq_peer::input_names().size();
    const std::size_t before_out = seq_peer::output_names().size();

    auto first = std::make_unique<seq_peer::peer_t>("Hot Plug A", "Hot Plug A Port");
    ASSERT_TRUE(first->ok());
    // Waits for the first port before making the second, so their order at the end of the lists is
    // fixed.
    ASSERT_TRUE(seq_peer::eventually([&] { return mm::midiInGetNumDevs() == before_in + 1; }));
    seq_peer::peer_t second("Hot Plug B", "Hot Plug B Port");
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(seq_peer::eventually([&] {
        return mm::midiInGetNumDevs() == before_in + 2 && mm::midiOutGetNumDevs() == before_out + 2;
    }));
    std::vector<std::string> inputs = seq_peer::input_names();
    EXPECT_EQ(inputs[before_in], "Hot Plug A Port");
    EXPECT_EQ(inputs[before_in + 1], "Hot Plug B Port");
    EXPECT_EQ(seq_peer::output_names()[before_out + 1], "Hot Plug B Port");

    // The program holds the first one open when it goes away.
    mm::HMIDIOUT held = nullptr;
    // Since the first port was added at the end, its output number is before_out.
    ASSERT_EQ(mm::midiOutOpen(&held, static_cast<mm::UINT>(before_out), 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    // 0x403C90 is a note on, 90 3C 40, packed from the low byte.
    EXPECT_EQ(mm::midiOutShortMsg(held, 0x403C90), mm::MMSYSERR_NOERROR);
    first.reset();
    ASSERT_TRUE(seq_peer::eventually([&] { return mm::midiInGetNumDevs() == before_in + 1; }));
    ASSERT_TRUE(seq_peer::eventually([&] { return mm::midiOutGetNumDevs() == before_out + 1; }));
    // The later port moved down one number.
    EXPECT_EQ(seq_peer::number_of(seq_peer::input_names(), "Hot Plug B Port"),
              static_cast<int>(before_in));
    EXPECT_EQ(seq_peer::number_of(seq_peer::output_names(), "Hot Plug B Port"),
              static_cast<int>(before_out));
    EXPECT_EQ(seq_peer::number_of(seq_peer::input_names(), "Hot Plug A Port"), -1);
    // Once its port is gone, the open handle fails to send with MMSYSERR_NODRIVER but can still be
    // reset and closed.
    EXPECT_EQ(mm::midiOutShortMsg(held, 0x403C90), mm::MMSYSERR_NODRIVER);
    EXPECT_EQ(mm::midiOutReset(held), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::midiOutClose(held), mm::MMSYSERR_NOERROR);
}

// The program's two ports on a peer's duplex port, through the layer's own
// calls.
class bytes_test : public ::testing::Test {
protected:
    // Waits until both lists show the peer's port. It then opens the input with the two buffers
    // and starts it, and opens the output with the recorder's callback.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(seq_peer::eventually([this] {
            return seq_peer::number_of(seq_peer::input_names(), port_name) != -1 &&
                   seq_peer::number_of(seq_peer::output_names(), port_name) != -1;
        }));
        const int in_number = seq_peer::number_of(seq_peer::input_names(), port_name);
        const int out_number = seq_peer::number_of(seq_peer::output_names(), port_name);
        ASSERT_EQ(
            layer_probe::open_input(in, static_cast<std::size_t>(in_number), recorder, buffers),
            mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::midiOutOpen(&out, static_cast<mm::UINT>(out_number), recorder.out_callback(),
                                  recorder.instance(), mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
    }
    void TearDown() override {
        if (in != nullptr) {
            // The reset returns the queued buffers first; a buffer still in the queue cannot be
            // unprepared.
            EXPECT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
            for (layer_probe::buffer_t& buffer : buffers) {
                mm::midiInUnprepareHeader(in, &buffer.header, sizeof buffer.header);
            }
            EXPECT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
        }
        if (out != nullptr) {
            EXPECT_EQ(mm::midiOutClose(out), mm::MMSYSERR_NOERROR);
        }
    }

    // The recorder's notifications but the open ones.
    std::vector<std::string> arrived(std::size_t count) {
        std::vector<std::string> texts;
        // The result of eventually() is not checked: callers compare what arrived, which shows any
        // shortfall.
        seq_peer::eventually([&] {
            texts.clear();
            for (const std::string& text : recorder.texts()) {
                if (text != "open") {
                    texts.push_back(text);
                }
            }
            return texts.size() >= count;
        });
        return texts;
    }

    // A name of its own: the port of the test before may not be gone yet.
    static inline int made = 0;
    // Declared before peer, which is built from it. Each fixture object takes the next number:
    // Bytes Peer Port 1, 2, and so on.
    const std::string port_name = "Bytes Peer Port " + std::to_string(++made);
    seq_peer::peer_t peer{"Bytes Peer", port_name};
    layer_probe::recorder_t recorder;
    layer_probe::buffer_t buffers[2] = {layer_probe::buffer_t(256), layer_probe::buffer_t(256)};
    mm::HMIDIIN in = nullptr;
    mm::HMIDIOUT out = nullptr;
};

TEST_F(bytes_test, events_from_the_sequencer_reach_the_program_as_its_bytes) {
    const bytes_t sysex = seq_peer::sysex_108();
    bytes_t sent = {0x90, 0x3C, 0x40, 0xB1, 0x07, 0x64, 0xF8, 0xE0, 0x00, 0x40};
    sent.insert(sent.end(), sysex.begin(), sysex.end());
    sent.insert(sent.end(), {0xF2, 0x10, 0x20});
    // The 108 bytes leave the peer in four events.
    ASSERT_TRUE(peer.send(sent, 32));
    // "D:" is a short message shown as the three bytes of its word, so a lone F8 reads "F8 00 00".
    // "L:" is a long buffer: the four SysEx events arrive as one.
    EXPECT_EQ(arrived(6),
              (std::vector<std::string>{"D:90 3C 40", "D:B1 07 64", "D:F8 00 00", "D:E0 00 40",
                                        "L:" + layer_probe::hex(sysex), "D:F2 10 20"}));
}

TEST_F(bytes_test, what_the_program_sends_reaches_the_sequencer_whole) {
    bytes_t sysex = seq_peer::sysex_108(5);
    layer_probe::buffer_t message(sysex.size());
    std::copy(sysex.begin(), sysex.end(), message.bytes.begin());
    // 0x7F4593 is 93 45 7F, the first three bytes expected at the peer.
    ASSERT_EQ(mm::midiOutShortMsg(out, 0x7F4593), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutPrepareHeader(out, &message.header, sizeof message.header),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutLongMsg(out, &message.header, sizeof message.header),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiOutShortMsg(out, 0xF8), mm::MMSYSERR_NOERROR);
    bytes_t expected = {0x93, 0x45, 0x7F};
    expected.insert(expected.end(), sysex.begin(), sysex.end());
    expected.push_back(0xF8);
    // Waits up to 5 seconds for 3 + 108 + 1 = 112 bytes.
    EXPECT_EQ(layer_probe::hex(peer.receive(expected.size(), 5s)), layer_probe::hex(expected));
    // Only after the layer has drained does the test look for "done". The header can be unprepared
    // once that notification has come.
    mm_layer::drain();
    EXPECT_TRUE(
        seq_peer::eventually([&] { return arrived(1) == std::vector<std::string>{"done"}; }));
    EXPECT_EQ(mm::midiOutUnprepareHeader(out, &message.header, sizeof message.header),
              mm::MMSYSERR_NOERROR);
}

TEST_F(bytes_test, a_closed_input_port_is_no_longer_listened_to) {
    ASSERT_EQ(mm::midiInReset(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInClose(in), mm::MMSYSERR_NOERROR);
    in = nullptr;
    // Clears what the first opening recorded, so only the reopened port's notifications are
    // counted.
    recorder.forget();
    const int number = seq_peer::number_of(seq_peer::input_names(), port_name);
    ASSERT_EQ(mm::midiInOpen(&in, static_cast<mm::UINT>(number), recorder.in_callback(),
                             recorder.instance(), mm::CALLBACK_FUNCTION),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::midiInStart(in), mm::MMSYSERR_NOERROR);
    // Opened again: subscribed once, so each message arrives once.
    ASSERT_TRUE(peer.send({0x90, 0x01, 0x02}));
    ASSERT_TRUE(peer.send({0x90, 0x03, 0x04}));
    EXPECT_EQ(arrived(2), (std::vector<std::string>{"D:90 01 02", "D:90 03 04"}));
}

// The devices of the MIDI library on a port that sends back every event
// written to it: a 108-byte SysEx and a note, out and in, again and again.
void loop_back(const std::string& port, int rounds) {
    // Both numbers are looked up by name, so the port's position in the lists does not matter.
    const int in_number = seq_peer::number_of(seq_peer::input_names(), port);
    const int out_number = seq_peer::number_of(seq_peer::output_names(), port);
    ASSERT_NE(in_number, -1);
    ASSERT_NE(out_number, -1);
    boost::shared_ptr<midi_input_dev_t> in;
    boost::shared_ptr<midi_output_dev_t> out;
    ASSERT_EQ(make_win32_midi_input_dev(static_cast<std::uint32_t>(in_number), in), 0);
    ASSERT_EQ(make_win32_midi_output_dev(static_cast<std::uint32_t>(out_number), out), 0);
    boost::shared_ptr<midi_msg_pool_t> pool = make_midi_msg_pool(64, 256);
    ASSERT_EQ(in->open(pool), 0);
    ASSERT_EQ(in->start(), 0);
    ASSERT_EQ(out->open(), 0);
    ASSERT_EQ(out->start(), 0);

    const bytes_t sysex = seq_peer::sysex_108(9);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        boost::shared_ptr<midi_msg_t> msg;
        ASSERT_EQ(pool->allocate(msg), 0);
        ASSERT_EQ(msg->set_sysex(sysex.data(), 108, 0, 0), 0);
        ASSERT_EQ(out->write(msg), 0);
        msg.reset();
        ASSERT_EQ(pool->allocate(msg), 0);
        ASSERT_EQ(msg->set_note_on(0, 0x3C, 0x40, 0, 0), 0);
        ASSERT_EQ(out->write(msg), 0);
        msg.reset();
        // A fresh vector each round, so records from the previous round are not counted.
        std::vector<boost::shared_ptr<midi_msg_t>> read;
        std::size_t bytes = 0;
        ASSERT_TRUE(seq_peer::eventually([&] {
            in->read(read);
            bytes = 0;
            for (const auto& record : read) {
                bytes += static_cast<std::size_t>(record->length());
            }
            return bytes >= 111;
        }));
        // The SysEx comes back in receive-buffer pieces, then the note.
        bytes_t expected_bytes = sysex;
        expected_bytes.insert(expected_bytes.end(), {0x90, 0x3C, 0x40});
        std::string joined;
        for (const auto& record : read) {
            // Joining the records with spaces makes the check independent of how many pieces the
            // SysEx arrived in.
            joined += (joined.empty() ? "" : " ") +
                      layer_probe::hex(record->data(), static_cast<std::size_t>(record->length()));
        }
        EXPECT_EQ(joined, layer_probe::hex(expected_bytes));
    }
    EXPECT_EQ(in->close(), 0);
    EXPECT_EQ(out->close(), 0);
    EXPECT_EQ(pool->in_use(), 0);
}

// The kernel's own Midi Through port.
TEST(loop_back, through_the_kernels_midi_through_port) {
    loop_back("Midi Through Port-0", 20);
}

// A hardware driver's path, as a FireWire box's port is made: a 16550 UART
// (snd-serial-u16550) whose rawmidi port the kernel bridges into the
// sequencer, with its far end echoing every byte. Only where the machine has
// one (the test command's VM gives it one).
TEST(loop_back, through_a_uart_midi_port_and_back) {
    // Without a port of this name the test is skipped, not failed.
    if (seq_peer::number_of(seq_peer::output_names(), "Serial MIDI 1") == -1) {
        GTEST_SKIP() << "no MIDI UART here";
    }
    loop_back("Serial MIDI 1", 5);
}

} // namespace
