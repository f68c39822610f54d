#pragma once

#include <boost/noncopyable.hpp>
#include <cstddef>
#include <cstdint>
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
    // `peer` must outlive the pair.
    port_pair_t(const std::string& name, peer_t& peer);
    // Removes both ports; a program that still has them open sees them fail.
    ~port_pair_t();

    // Bytes for the program's input port, delivered in order on the layer's
    // own thread, as a real port would deliver them.
    void send_to_program(const std::uint8_t* data, std::size_t size);

    int input_port_number() const;
    int output_port_number() const;

private:
    int id;
};

} // namespace virtual_ports
