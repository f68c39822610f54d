#pragma once

#include <boost/noncopyable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// In-process virtual MIDI ports, a driver of our own platform layer.
// A port pair adds one input and one output port of the same name at the end
// of the platform's port lists while it lives. Its peer sees every byte the
// program sends to the output port and can send bytes to the input port.
namespace virtual_ports {

class peer_t {
public:
    virtual ~peer_t() = default;
    // The bytes of one message the program sent: a short message (the bytes its
    // status byte calls for) or the whole buffer of one long message.
    // Called with no lock of the layer held; it may call send_to_program().
    virtual void receive(const std::uint8_t* data, std::size_t size) = 0;
};

class port_pair_t : boost::noncopyable {
public:
    // `peer` must outlive the pair. The name is taken as UTF-8 and kept as at
    // most 31 UTF-16 code units, as the platform reports port names.
    port_pair_t(const std::string& name, peer_t& peer);
    // Removes both ports; a program that still has them open sees them fail.
    // Must not be called from the peer's receive().
    ~port_pair_t();

    // Bytes for the program's input port, delivered in order on the layer's
    // own thread, as a real port would deliver them. Bytes beyond 1 MiB still
    // waiting for that thread are lost, as in an overflowing port.
    void send_to_program(const std::uint8_t* data, std::size_t size);

    // The ports' current platform device numbers. They move down when a pair
    // made earlier goes away, as device numbers do when a device is unplugged.
    int input_port_number() const;
    int output_port_number() const;

private:
    class to_peer_t;
    std::unique_ptr<to_peer_t> to_peer;
    std::uint64_t input_port;
    std::uint64_t output_port;
};

} // namespace virtual_ports
