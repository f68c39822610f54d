#pragma once

#include "platform/alsa/event_bytes.h"
#include "platform/alsa/event_encoder.h"
#include "platform/alsa/seq_output.h"
#include "platform/mm_api.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

// Helpers for tests against the real kernel sequencer.
namespace seq_peer {

using bytes_t = std::vector<std::uint8_t>;

// Another sequencer client, written on alsa-lib directly, with one duplex port
// that others can subscribe to: the other end of the program's ports.
class peer_t {
public:
    peer_t(const std::string& client_name, const std::string& port_name) {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq = nullptr;
            return;
        }
        snd_seq_set_client_name(seq, client_name.c_str());
        port = snd_seq_create_simple_port(
            seq, port_name.c_str(),
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~peer_t() {
        if (seq != nullptr) {
            snd_seq_close(seq);
        }
    }
    peer_t(const peer_t&) = delete;
    peer_t& operator=(const peer_t&) = delete;

    bool ok() const { return seq != nullptr && port >= 0; }
    int client() const { return snd_seq_client_id(seq); }

    // To everyone subscribed to the port, in events of at most `piece` bytes.
    bool send(const bytes_t& bytes, std::size_t piece = 32) {
        alsa_seq::event_encoder_t encoder(piece);
        return encoder.encode(bytes.data(), bytes.size(), [this](const snd_seq_event_t& made) {
            snd_seq_event_t event = made;
            event.source.port = static_cast<unsigned char>(port);
            event.dest.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
            event.dest.port = SND_SEQ_ADDRESS_UNKNOWN;
            return alsa_seq::write_direct(seq, event) == 0;
        });
    }

    // The bytes of the events that reach the port until `count` bytes are
    // here or `timeout` passes.
    bytes_t receive(std::size_t count, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && std::chrono::steady_clock::now() < until) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq, &event);
            if (result == -EAGAIN) {
                pollfd fds[4];
                const int n = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
                poll(fds, static_cast<nfds_t>(n), 10);
            } else if (result >= 0 && event != nullptr) {
                alsa_seq::short_bytes_t scratch;
                const alsa_seq::bytes_view_t view = alsa_seq::event_bytes(*event, scratch);
                got.insert(got.end(), view.data, view.data + view.size);
            }
        }
        bytes_t out;
        out.swap(got);
        return out;
    }

private:
    snd_seq_t* seq = nullptr;
    int port = -1;
    bytes_t got;
};

inline std::string narrow(const mm::WCHAR* name) {
    std::string out;
    for (; *name != 0; ++name) {
        out.push_back(static_cast<char>(*name & 0xFF));
    }
    return out;
}

// The layer's port names, by device number.
inline std::vector<std::string> input_names() {
    std::vector<std::string> names;
    for (mm::UINT i = 0; i < mm::midiInGetNumDevs(); ++i) {
        mm::MIDIINCAPSW caps{};
        if (mm::midiInGetDevCapsW(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR) {
            names.push_back(narrow(caps.szPname));
        }
    }
    return names;
}

inline std::vector<std::string> output_names() {
    std::vector<std::string> names;
    for (mm::UINT i = 0; i < mm::midiOutGetNumDevs(); ++i) {
        mm::MIDIOUTCAPSW caps{};
        if (mm::midiOutGetDevCapsW(i, &caps, sizeof caps) == mm::MMSYSERR_NOERROR) {
            names.push_back(narrow(caps.szPname));
        }
    }
    return names;
}

// Device number of the last port of that name, or -1.
inline int number_of(const std::vector<std::string>& names, const std::string& name) {
    int found = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

// Waits until `done()` holds; the driver's thread takes announcements a
// moment after the kernel makes them.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A 108-byte SysEx message of recognisable bytes.
inline bytes_t sysex_108(std::uint8_t seed = 0) {
    bytes_t message(108);
    message.front() = 0xF0;
    for (std::size_t i = 1; i < 107; ++i) {
        message[i] = static_cast<std::uint8_t>((i + seed) & 0x7F);
    }
    message.back() = 0xF7;
    return message;
}

} // namespace seq_peer
