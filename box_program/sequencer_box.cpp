/*
 * Puts an emulated box on the ALSA sequencer: the constructor opens a client with one duplex port
 * and connects the box as its line. run turns each incoming event into bytes for the assembler,
 * which hands whole messages to the box; send encodes the box's answers as events for subscribers.
 */
#include "box_program/sequencer_box.h"

#include "platform/alsa/event_bytes.h"
#include "platform/alsa/seq_output.h"

#include <cerrno>
#include <poll.h>

namespace {

constexpr char client_name[] = "TCAT Dice EVM Platform";
constexpr char port_name[] = "TCAT Dice EVM Platform MIDI 1";

} // namespace

sequencer_box_t::sequencer_box_t(emulated_box::box_t& attached)
    : box(attached),
      assembler([this](const std::uint8_t* data, std::size_t size) { box.receive(data, size); }) {
    // Nonblocking, so snd_seq_event_input returns -EAGAIN when nothing is queued and run can poll
    // instead.
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (opened < 0) {
        seq = nullptr;
        failed = std::string("the ALSA sequencer cannot be opened (") + snd_strerror(opened) + ")";
        return;
    }
    snd_seq_set_client_name(seq, client_name);
    // Capabilities and type as the kernel gives a FireWire box's MIDI port.
    port = snd_seq_create_simple_port(
        seq, port_name,
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
            SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT);
    if (port < 0) {
        failed = std::string("no port on the ALSA sequencer (") + snd_strerror(port) + ")";
        return;
    }
    // Connected last, so the box is given this line only once the port exists.
    box.connect(this);
}

sequencer_box_t::~sequencer_box_t() {
    // Unplugged before the sequencer is closed, so send does not reach a closed handle.
    box.connect(nullptr);
    if (seq != nullptr) {
        snd_seq_close(seq);
    }
}

void sequencer_box_t::run(int stop_fd) {
    pollfd fds[5];
    // At most four sequencer descriptors fill fds; the stop descriptor takes the slot right after
    // them, so poll watches count + 1.
    const int count = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
    fds[count] = pollfd{stop_fd, POLLIN, 0};
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq, &event);
        if (result >= 0 && event != nullptr) {
            alsa_seq::short_bytes_t scratch;
            const alsa_seq::bytes_view_t bytes = alsa_seq::event_bytes(*event, scratch);
            assembler.add(bytes.data, bytes.size);
            continue;
        }
        if (result != -EAGAIN) {
            continue; // -ENOSPC: our input overflowed and events were lost
        }
        // Sleeps until input or the stop descriptor is readable; only the stop descriptor ends the
        // loop.
        if (poll(fds, static_cast<nfds_t>(count + 1), -1) > 0 && fds[count].revents != 0) {
            return;
        }
    }
}

void sequencer_box_t::send(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> held(send_mutex);
    const bool sent = encoder.encode(data, size, [this](const snd_seq_event_t& made) {
        snd_seq_event_t event = made;
        event.source.port = static_cast<unsigned char>(port);
        event.dest.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
        event.dest.port = SND_SEQ_ADDRESS_UNKNOWN;
        return alsa_seq::write_direct(seq, event) == 0;
    });
    if (!sent) {
        // A fresh encoder keeps state from the failed message out of the next send.
        encoder = alsa_seq::event_encoder_t{};
    }
}
