/*
 * Bridges a box and its virtual port pair: bytes the program writes reach box.receive, the box's
 * answers leave by send_to_program, and the box holds this as its line only while the attachment
 * lives.
 */
#include "emulated_box/port_attachment.h"

namespace emulated_box {

port_attachment_t::port_attachment_t(box_t& attached, const std::string& name)
    : box(attached), ports(name, static_cast<virtual_ports::peer_t&>(*this)) {
    box.connect(this);
}

port_attachment_t::~port_attachment_t() {
    box.connect(nullptr);
}

void port_attachment_t::receive(const std::uint8_t* data, std::size_t size) {
    box.receive(data, size);
}

void port_attachment_t::send(const std::uint8_t* data, std::size_t size) {
    ports.send_to_program(data, size);
}

} // namespace emulated_box
