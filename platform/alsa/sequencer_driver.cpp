// The ALSA sequencer under our platform layer: every sequencer port another
// client offers for subscription becomes a port of the layer, kept up to date
// through the system's announcements. While the program has a port open, our
// own port is subscribed to it (input) or to it (output): a hardware port's
// driver opens its device only for a subscription. Bytes sent to an output
// port go to it as events, directly.
#include "platform/alsa/event_bytes.h"
#include "platform/alsa/event_encoder.h"
#include "platform/alsa/seq_output.h"
#include "platform/mm_driver.h"
#include "platform/utf16.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned input_caps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned output_caps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

bool same(const snd_seq_addr_t& a, const snd_seq_addr_t& b) {
    return a.client == b.client && a.port == b.port;
}

const char* program_name() {
    return program_invocation_short_name;
}

class sequencer_driver_t;

class port_transmitter_t : public mm_driver::transmitter_t {
public:
    port_transmitter_t(sequencer_driver_t& owner, const snd_seq_addr_t& to)
        : driver(owner), destination(to) {}
    void transmit(const std::uint8_t* data, std::size_t size) override;

private:
    sequencer_driver_t& driver;
    snd_seq_addr_t destination;
    std::mutex encoder_mutex;
    alsa_seq::event_encoder_t encoder;
};

struct seq_port_t {
    snd_seq_addr_t address;
    mm_driver::port_id_t input; // 0: not an input port
    mm_driver::port_id_t output;
    std::unique_ptr<port_transmitter_t> transmitter;
    bool listening; // subscribed: its events come to our port
    bool writing;   // subscribed: our port's events go to it
};

// One client for the whole process; never destroyed, like the layer: its
// thread waits for events until the process ends.
class sequencer_driver_t : public mm_driver::port_watcher_t {
public:
    static void start();

    void opened(mm_driver::port_id_t port) override;
    void closed(mm_driver::port_id_t port) override;

    // One event to another client's port, from ours; 0 or a negative error.
    int send(snd_seq_event_t& event);

private:
    explicit sequencer_driver_t(snd_seq_t* client);
    void list_ports();
    void add(int client, int port);
    void remove_where(bool (*match)(const seq_port_t&, const snd_seq_addr_t&),
                      const snd_seq_addr_t& address);
    // Which lists a port belongs in now; false when it is gone.
    bool directions(const snd_seq_addr_t& address, bool& input, bool& output);
    void changed(const snd_seq_addr_t& address);
    void resync();
    void run();
    void handle(const snd_seq_event_t& event);
    void announced(const snd_seq_event_t& event);
    void subscribe(seq_port_t& port, bool input, bool on);

    snd_seq_t* const seq;
    int own_client;
    int own_port = -1;

    std::mutex ports_mutex; // `ports`, and subscribing
    std::vector<seq_port_t> ports;
    std::mutex send_mutex; // the client's write side
    std::thread reader;
};

void port_transmitter_t::transmit(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> held(encoder_mutex);
    const bool sent = encoder.encode(data, size, [this](const snd_seq_event_t& made) {
        snd_seq_event_t event = made;
        event.dest = destination;
        return driver.send(event) == 0;
    });
    if (!sent) {
        encoder = alsa_seq::event_encoder_t{}; // the port refused: start afresh
    }
}

// alsa-lib reports its own errors on standard error; while looking for the
// sequencer we say once, ourselves, what is missing.
void quiet(const char*, int, const char*, int, const char*, ...) {}

void sequencer_driver_t::start() {
    snd_seq_t* seq = nullptr;
    snd_lib_error_set_handler(quiet);
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) {
        std::fprintf(stderr,
                     "%s: cannot open the ALSA sequencer (%s); the MIDI port lists stay empty\n",
                     program_name(), snd_strerror(opened));
        return;
    }
    new sequencer_driver_t(seq);
}

sequencer_driver_t::sequencer_driver_t(snd_seq_t* client) : seq(client) {
    snd_seq_set_client_name(seq, program_name());
    own_client = snd_seq_client_id(seq);
    own_port = snd_seq_create_simple_port(
        seq, program_name(),
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own_port < 0) {
        std::fprintf(
            stderr,
            "%s: cannot make a port on the ALSA sequencer (%s); the MIDI port lists stay empty\n",
            program_name(), snd_strerror(own_port));
        return;
    }
    ports.reserve(64);
    // Announcements first, so that no port made while we list is missed.
    snd_seq_connect_from(seq, own_port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    list_ports();
    reader = std::thread([this] { run(); });
}

void sequencer_driver_t::list_ports() {
    snd_seq_client_info_t* client;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port;
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            add(number, snd_seq_port_info_get_port(port));
        }
    }
}

// Adds a port of another client to the layer's lists, once.
void sequencer_driver_t::add(int client, int port) {
    if (client == own_client || client == SND_SEQ_CLIENT_SYSTEM) {
        return;
    }
    const snd_seq_addr_t address{static_cast<unsigned char>(client),
                                 static_cast<unsigned char>(port)};
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    if (snd_seq_get_any_port_info(seq, client, port, info) < 0) {
        return; // gone again
    }
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const bool input = (caps & input_caps) == input_caps;
    const bool output = (caps & output_caps) == output_caps;
    if (!input && !output) {
        return;
    }
    // Some drivers pad their port names with spaces (snd-virmidi's
    // "VirMIDI 0-0     "); they are listed without, as Windows
    // implementations on the same sequencer list them.
    std::string port_name = snd_seq_port_info_get_name(info);
    port_name.erase(port_name.find_last_not_of(' ') + 1);
    const std::u16string name = mm_driver::to_utf16(port_name);
    std::lock_guard<std::mutex> held(ports_mutex);
    for (const seq_port_t& known : ports) {
        if (same(known.address, address)) {
            return;
        }
    }
    seq_port_t added{address, 0, 0, nullptr, false, false};
    if (input) {
        added.input = mm_driver::add_input_port(name, this);
    }
    if (output) {
        added.transmitter = std::make_unique<port_transmitter_t>(*this, address);
        added.output = mm_driver::add_output_port(name, *added.transmitter, this);
    }
    ports.push_back(std::move(added));
}

// Takes the matching ports out of the layer's lists; a program that has one
// open sees it fail from now on.
void sequencer_driver_t::remove_where(bool (*match)(const seq_port_t&, const snd_seq_addr_t&),
                                      const snd_seq_addr_t& address) {
    for (;;) {
        seq_port_t gone{};
        {
            std::lock_guard<std::mutex> held(ports_mutex);
            auto found = ports.begin();
            while (found != ports.end() && !match(*found, address)) {
                ++found;
            }
            if (found == ports.end()) {
                return;
            }
            gone = std::move(*found);
            ports.erase(found);
        }
        // Waits for a transmission in progress; the transmitter goes after it.
        if (gone.output != 0) {
            mm_driver::remove_port(gone.output);
        }
        if (gone.input != 0) {
            mm_driver::remove_port(gone.input);
        }
    }
}

bool sequencer_driver_t::directions(const snd_seq_addr_t& address, bool& input, bool& output) {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    if (snd_seq_get_any_port_info(seq, address.client, address.port, info) < 0) {
        return false;
    }
    const unsigned caps = snd_seq_port_info_get_capability(info);
    input = (caps & input_caps) == input_caps;
    output = (caps & output_caps) == output_caps;
    return true;
}

// A port whose capabilities changed so that it belongs in other lists is
// listed again as it is now; a mere rename leaves it where it is.
void sequencer_driver_t::changed(const snd_seq_addr_t& address) {
    bool input = false;
    bool output = false;
    const bool present = directions(address, input, output);
    {
        std::lock_guard<std::mutex> held(ports_mutex);
        for (const seq_port_t& known : ports) {
            if (same(known.address, address) && present && (known.input != 0) == input &&
                (known.output != 0) == output) {
                return;
            }
        }
    }
    remove_where([](const seq_port_t& p, const snd_seq_addr_t& a) { return same(p.address, a); },
                 address);
    add(address.client, address.port);
}

void sequencer_driver_t::opened(mm_driver::port_id_t port) {
    std::lock_guard<std::mutex> held(ports_mutex);
    for (seq_port_t& known : ports) {
        if (known.input == port || known.output == port) {
            subscribe(known, known.input == port, true);
        }
    }
}

void sequencer_driver_t::closed(mm_driver::port_id_t port) {
    std::lock_guard<std::mutex> held(ports_mutex);
    for (seq_port_t& known : ports) {
        if (known.input == port || known.output == port) {
            subscribe(known, known.input == port, false);
        }
    }
}

// Caller holds `ports_mutex`.
void sequencer_driver_t::subscribe(seq_port_t& port, bool input, bool on) {
    bool& subscribed = input ? port.listening : port.writing;
    if (subscribed == on) {
        return;
    }
    const int client = port.address.client;
    const int number = port.address.port;
    int result = 0;
    if (input) {
        result = on ? snd_seq_connect_from(seq, own_port, client, number)
                    : snd_seq_disconnect_from(seq, own_port, client, number);
    } else {
        result = on ? snd_seq_connect_to(seq, own_port, client, number)
                    : snd_seq_disconnect_to(seq, own_port, client, number);
    }
    if (result < 0 && on) {
        std::fprintf(stderr, "%s: cannot connect to MIDI port %d:%d (%s)\n", program_name(), client,
                     number, snd_strerror(result));
        return;
    }
    subscribed = on;
}

int sequencer_driver_t::send(snd_seq_event_t& event) {
    std::lock_guard<std::mutex> held(send_mutex);
    event.source.port = static_cast<unsigned char>(own_port);
    return alsa_seq::write_direct(seq, event);
}

// Sleeps on the client's descriptors and takes every pending event before it
// sleeps again.
void sequencer_driver_t::run() {
    pollfd fds[4];
    const int count = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq, &event);
        if (result == -EAGAIN) {
            poll(fds, static_cast<nfds_t>(count), -1);
        } else if (result >= 0 && event != nullptr) {
            handle(*event);
        } else if (result == -ENOSPC) {
            resync();
        }
    }
}

// Our input overflowed and events were lost, announcements perhaps among
// them: the lists are made to match the sequencer again.
void sequencer_driver_t::resync() {
    std::vector<snd_seq_addr_t> known;
    {
        std::lock_guard<std::mutex> held(ports_mutex);
        for (const seq_port_t& port : ports) {
            known.push_back(port.address);
        }
    }
    for (const snd_seq_addr_t& address : known) {
        changed(address);
    }
    list_ports();
}

void sequencer_driver_t::handle(const snd_seq_event_t& event) {
    if (event.source.client == SND_SEQ_CLIENT_SYSTEM) {
        announced(event);
        return;
    }
    mm_driver::port_id_t to = 0;
    {
        std::lock_guard<std::mutex> held(ports_mutex);
        for (const seq_port_t& known : ports) {
            if (known.listening && same(known.address, event.source)) {
                to = known.input;
            }
        }
    }
    if (to == 0) {
        return;
    }
    alsa_seq::short_bytes_t scratch;
    const alsa_seq::bytes_view_t bytes = alsa_seq::event_bytes(event, scratch);
    mm_driver::receive(to, bytes.data, bytes.size);
}

void sequencer_driver_t::announced(const snd_seq_event_t& event) {
    const snd_seq_addr_t& address = event.data.addr;
    switch (event.type) {
    case SND_SEQ_EVENT_PORT_START:
        add(address.client, address.port);
        break;
    case SND_SEQ_EVENT_PORT_EXIT:
        remove_where(
            [](const seq_port_t& p, const snd_seq_addr_t& a) { return same(p.address, a); },
            address);
        break;
    case SND_SEQ_EVENT_PORT_CHANGE:
        changed(address);
        break;
    case SND_SEQ_EVENT_CLIENT_EXIT:
        remove_where([](const seq_port_t& p,
                        const snd_seq_addr_t& a) { return p.address.client == a.client; },
                     address);
        break;
    default:
        break;
    }
}

} // namespace

void mm_driver::start_system_driver() {
    sequencer_driver_t::start();
}
