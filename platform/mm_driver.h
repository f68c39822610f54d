#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The lower half of our own platform layer: a driver only moves bytes. It adds
// ports to the layer's port lists, hands the layer the bytes that arrive at
// its input ports and takes the bytes the program sends to its output ports.
// Handles, headers, buffer queues and notifications are the layer's business.
namespace mm_driver {

using port_id_t = std::uint64_t;

// Takes the bytes of one message the program sent to an output port: a short
// message (as many bytes as its status byte calls for) or one whole long
// message. Called on the sending thread with no lock of the layer held; it may
// call receive() but must not remove its own port.
class transmitter_t {
public:
    virtual ~transmitter_t() = default;
    virtual void transmit(const std::uint8_t* data, std::size_t size) = 0;
};

// Told when the program opens and closes a port, for a driver that connects
// to a device only while the program uses it. Called with no lock of the
// layer held, on the thread that opens or closes; a call may come for a port
// the driver removed meanwhile.
class port_watcher_t {
public:
    virtual ~port_watcher_t() = default;
    virtual void opened(port_id_t port) = 0;
    virtual void closed(port_id_t port) = 0;
};

// Each adds a port at the end of its direction's list; the name is cut to 31
// code units. Ids are never reused. A watcher must outlive its port.
[[nodiscard]] port_id_t add_input_port(const std::u16string& name,
                                       port_watcher_t* watcher = nullptr);
[[nodiscard]] port_id_t add_output_port(const std::u16string& name, transmitter_t& transmitter,
                                        port_watcher_t* watcher = nullptr);

// Removes a port once no transmission to it is in progress. Later ports move
// down one number, as when a device is unplugged. Handles still open on the
// port answer MMSYSERR_NODRIVER to sends and starts; they can still be reset
// and closed.
void remove_port(port_id_t port);

// The port's current device number, or -1 when it is gone.
[[nodiscard]] int port_number(port_id_t port);

// Bytes arriving at an input port, in any pieces. Queued and delivered in
// order on the layer's thread; lost while the port is not open and started,
// and lost when more than 1 MiB is already waiting for the layer's thread (a
// port's buffer overflowing).
void receive(port_id_t port, const std::uint8_t* data, std::size_t size);

// The driver of the platform's own MIDI system, chosen when linking: none
// (mm_layer) or the ALSA sequencer (mm_layer_alsa). The layer starts it once,
// before the program first counts, names or opens ports; it adds the ports
// there are and keeps adding and removing them as they come and go.
void start_system_driver();

} // namespace mm_driver
