#include "control/CDaruControl.h"
#include "control/box_port_match.h"
#include "midi/win32/win32_midi_ports.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <cstdio>

namespace {

template <class Device>
std::vector<std::string> namesOf(const std::vector<boost::shared_ptr<Device>>& devices) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& device : devices) {
        names.push_back(device ? device->name() : std::string());
    }
    return names;
}

// The last port that matches the box's name wins. When none does, standard
// error says what was looked for and what there is: the window can only say
// that the connection is lost, which a user cannot tell from a silent box.
template <class Device>
boost::shared_ptr<Device> findBoxPort(const std::vector<boost::shared_ptr<Device>>& devices,
                                      const std::string& wanted, const char* direction) {
    const std::vector<std::string> names = namesOf(devices);
    if (const auto index = box_port::last_match(names, wanted)) {
        return devices[*index];
    }
    const std::string program = QCoreApplication::applicationName().toStdString();
    const std::string line = box_port::describe_missing(wanted, direction, names);
    (void)std::fprintf(stderr, "%s%s\n", program.empty() ? "" : (program + ": ").c_str(),
                       line.c_str());
    return {};
}

} // namespace

int CDaruControl::openPorts() {
    // The GUI thread may send at any time; it must not meet a half-opened port.
    QMutexLocker lock(&sendLock);

    // The enumerated devices are opened themselves: a port whose capabilities
    // cannot be read is left out of the list, so a position in the list need
    // not be the port's number.
    std::vector<boost::shared_ptr<midi_output_dev_t>> outputs;
    (void)list_win32_midi_output_devs(outputs);
    output = findBoxPort(outputs, portName, "output");
    if (!output) {
        return 1;
    }
    if (output->open() != 0) {
        return 2;
    }
    if (output->start() != 0) {
        (void)output->close();
        return 3;
    }

    std::vector<boost::shared_ptr<midi_input_dev_t>> inputs;
    (void)list_win32_midi_input_devs(inputs);
    input = findBoxPort(inputs, portName, "input");
    if (!input) {
        (void)output->stop();
        (void)output->close();
        return 4;
    }
    if (input->open(pool) != 0) {
        (void)output->stop();
        (void)output->close();
        return 5;
    }
    if (input->start() != 0) {
        (void)input->close();
        (void)output->stop();
        (void)output->close();
        return 6;
    }
    return 0;
}

bool CDaruControl::boxOutputListed() const {
    std::vector<boost::shared_ptr<midi_output_dev_t>> outputs;
    (void)list_win32_midi_output_devs(outputs);
    return box_port::last_match(namesOf(outputs), portName).has_value();
}

void CDaruControl::closePorts() {
    // Runs after the thread has ended: nothing else touches the ports now.
    if (input) {
        inbox.clear();
        (void)input->stop();
        (void)input->close();
    }
    if (output) {
        (void)output->stop();
        (void)output->close();
    }
}
