/*
 * Backs each port pair with two ports of the in-process driver under one UTF-16 name. Bytes the
 * program writes to the output port reach the peer through a to_peer_t transmitter, and
 * send_to_program() feeds the input port. The destructor removes the output port first, then the
 * input port.
 */
#include "platform/virtual_ports.h"

#include "platform/mm_driver.h"
#include "platform/utf16.h"

namespace virtual_ports {

using mm_driver::to_utf16;

class port_pair_t::to_peer_t : public mm_driver::transmitter_t {
public:
    explicit to_peer_t(peer_t& attached) : peer(attached) {}
    void transmit(const std::uint8_t* data, std::size_t size) override { peer.receive(data, size); }

private:
    peer_t& peer;
};

// Members are built in declaration order, so to_peer exists before output_port takes a reference
// to it; moving to_peer below output_port in the header would hand the driver a null transmitter.
port_pair_t::port_pair_t(const std::string& name, peer_t& peer)
    : to_peer(std::make_unique<to_peer_t>(peer)),
      input_port(mm_driver::add_input_port(to_utf16(name))),
      output_port(mm_driver::add_output_port(to_utf16(name), *to_peer)) {}

port_pair_t::~port_pair_t() {
    mm_driver::remove_port(output_port);
    mm_driver::remove_port(input_port);
}

void port_pair_t::send_to_program(const std::uint8_t* data, std::size_t size) {
    mm_driver::receive(input_port, data, size);
}

int port_pair_t::input_port_number() const {
    return mm_driver::port_number(input_port);
}

int port_pair_t::output_port_number() const {
    return mm_driver::port_number(output_port);
}

} // namespace virtual_ports
