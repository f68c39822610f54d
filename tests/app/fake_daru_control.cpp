// The window's tests link this in place of the real control thread: it opens
// no port and records what the window asks of it, while the tests emit its
// signals themselves.
#include "fake_daru_control.h"

#include "control/CDaruControl.h"

#include <sstream>
#include <utility>

std::vector<std::string>& controlCalls() {
    static std::vector<std::string> calls;
    return calls;
}

std::string& controlPortName() {
    static std::string name;
    return name;
}

CDaruControl::CDaruControl(QObject* parent, std::string boxPortName)
    : QThread(parent), portName(std::move(boxPortName)) {
    controlPortName() = portName;
}

CDaruControl::~CDaruControl() {
    wait();
}

void CDaruControl::run() {}

int CDaruControl::setGain(float gain, bool calibrated) {
    std::ostringstream call;
    call << "setGain(" << gain << ", " << (calibrated ? "calibrated" : "plain") << ")";
    controlCalls().push_back(call.str());
    return 0;
}

int CDaruControl::mute() {
    controlCalls().push_back("mute()");
    return 0;
}
