#include "control/box_port_match.h"

namespace box_port {

namespace {

constexpr char linux_infix[] = " MIDI ";

bool all_digits(const std::string& text, std::size_t from) {
    if (from >= text.size()) {
        return false;
    }
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

bool matches(const std::string& port, const std::string& wanted) {
    if (port.compare(0, wanted.size(), wanted) != 0) {
        return false;
    }
    if (port.size() == wanted.size()) {
        return true;
    }
    const std::string infix = linux_infix;
    return port.compare(wanted.size(), infix.size(), infix) == 0 &&
           all_digits(port, wanted.size() + infix.size());
}

std::optional<std::size_t> last_match(const std::vector<std::string>& ports,
                                      const std::string& wanted) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (matches(ports[i], wanted)) {
            found = i;
        }
    }
    return found;
}

std::string describe_missing(const std::string& wanted, const std::string& direction,
                             const std::vector<std::string>& ports) {
    std::string line = "no MIDI " + direction + " port named \"" + wanted + "\" or \"" + wanted +
                       linux_infix + "<n>\"; " + direction + " ports found: ";
    if (ports.empty()) {
        return line + "none";
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        line += (i == 0 ? "\"" : ", \"") + ports[i] + "\"";
    }
    return line;
}

} // namespace box_port
