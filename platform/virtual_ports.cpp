#include "platform/virtual_ports.h"

#include "platform/mm_driver.h"

namespace virtual_ports {
namespace {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07U;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            code = lead & 0x0FU;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            extra = 1;
            code = lead & 0x1FU;
        } else if (lead >= 0x80) {
            extra = -1;
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80) {
                extra = -1;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3FU);
        }
        if (extra < 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            out.push_back(u'\uFFFD');
        } else if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace

class port_pair_t::to_peer_t : public mm_driver::transmitter_t {
public:
    explicit to_peer_t(peer_t& attached) : peer(attached) {}
    void transmit(const std::uint8_t* data, std::size_t size) override { peer.receive(data, size); }

private:
    peer_t& peer;
};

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
