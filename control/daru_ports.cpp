#include "control/CDaruControl.h"
#include "midi/win32/win32_midi_ports.h"

#include <QMutexLocker>

namespace {

// The last port of that exact name wins.
template <class Device>
boost::shared_ptr<Device> lastNamed(const std::vector<boost::shared_ptr<Device>>& devices,
                                    const char* name) {
    boost::shared_ptr<Device> found;
    for (const auto& device : devices) {
        if (device && device->name() == name) {
            found = device;
        }
    }
    return found;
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
    output = lastNamed(outputs, PortName);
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
    input = lastNamed(inputs, PortName);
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
