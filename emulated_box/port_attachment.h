#pragma once

#include "emulated_box/emulated_box.h"
#include "platform/virtual_ports.h"

#include <string>

namespace emulated_box {

// The box's port name, the one the program looks for.
constexpr char box_port_name[] = "TCAT Dice EVM Platform";

// Plugs a box into the platform layer as a virtual input and output port pair:
// what the program writes to the output port reaches the box, the box's
// answers reach the program's input port. While it lives, the pair is listed
// after the ports there were before.
class port_attachment_t : private virtual_ports::peer_t, private line_t {
public:
    // `box` must outlive the attachment.
    explicit port_attachment_t(box_t& box, const std::string& name = box_port_name);
    // Unplugs the box first, so that no late answer goes to ports on their way out.
    ~port_attachment_t() override;
    port_attachment_t(const port_attachment_t&) = delete;
    port_attachment_t& operator=(const port_attachment_t&) = delete;

    [[nodiscard]] int input_port_number() const { return ports.input_port_number(); }
    [[nodiscard]] int output_port_number() const { return ports.output_port_number(); }

private:
    void receive(const std::uint8_t* data, std::size_t size) override;
    void send(const std::uint8_t* data, std::size_t size) override;

    box_t& box;
    virtual_ports::port_pair_t ports;
};

} // namespace emulated_box
