#include "control/box_port_match.h"

namespace box_port {

namespace {

constexpr char linux_infix[] = " MIDI ";
// The longest port name the MIDI API lists, in UTF-16 units: its name field
// holds 32 with the terminator. Longer names come out cut to this.
constexpr std::size_t cut_name_length = 31;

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

// Digits from `from` to the end, none at all counting too.
bool digits_or_nothing(const std::string& text, std::size_t from) {
    return from >= text.size() || all_digits(text, from);
}

// The length of UTF-8 `text` in UTF-16 code units, the units the MIDI API
// counts a port name in.
std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1; // four bytes make a surrogate pair
        }
    }
    return units;
}

// A name the MIDI API cut to its 31 units: the start of `wanted`, or of
// `wanted` followed by " MIDI <n>".
bool cut_form_of(const std::string& port, const std::string& wanted) {
    if (utf16_length(port) != cut_name_length) {
        return false;
    }
    if (port.size() <= wanted.size()) {
        return wanted.compare(0, port.size(), port) == 0;
    }
    if (port.compare(0, wanted.size(), wanted) != 0) {
        return false;
    }
    const std::string infix = linux_infix;
    const std::size_t rest = port.size() - wanted.size();
    if (rest <= infix.size()) {
        return port.compare(wanted.size(), rest, infix, 0, rest) == 0;
    }
    return port.compare(wanted.size(), infix.size(), infix) == 0 &&
           digits_or_nothing(port, wanted.size() + infix.size());
}

} // namespace

bool matches(const std::string& port, const std::string& wanted) {
    if (cut_form_of(port, wanted)) {
        return true;
    }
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
