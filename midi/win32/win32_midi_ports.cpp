#include "midi/win32/win32_midi_ports.h"

#include "midi/midi_result.h"
#include "midi/win32/win32_midi_input_dev.h"
#include "midi/win32/win32_midi_output_dev.h"
#include "platform/mm_api.h"

#include <string>

namespace {

// The low 8 bits of each UTF-16 code unit up to the terminator.
std::string narrow(const mm::WCHAR (&name)[mm::MAXPNAMELEN]) {
    std::string out;
    for (const mm::WCHAR unit : name) {
        if (unit == 0) {
            break;
        }
        out.push_back(static_cast<char>(unit & 0xFF));
    }
    return out;
}

// A closed device for each port the platform lists, named after the port.
template <typename Device, typename Interface, typename Caps>
int list_devs(mm::UINT (*port_count)(), mm::MMRESULT (*port_caps)(mm::UINT_PTR, Caps*, mm::UINT),
              std::vector<boost::shared_ptr<Interface>>& out) {
    // The count is asked again at each step: ports may come and go meanwhile.
    for (mm::UINT device = 0; device < port_count(); ++device) {
        Caps caps{};
        if (port_caps(device, &caps, sizeof caps) != mm::MMSYSERR_NOERROR) {
            continue;
        }
        out.push_back(boost::shared_ptr<Interface>(new Device(device, narrow(caps.szPname))));
    }
    return midi_result::ok;
}

} // namespace

int list_win32_midi_input_devs(std::vector<boost::shared_ptr<midi_input_dev_t>>& out) {
    return list_devs<win32_midi_input_dev_t>(mm::midiInGetNumDevs, mm::midiInGetDevCapsW, out);
}

int list_win32_midi_output_devs(std::vector<boost::shared_ptr<midi_output_dev_t>>& out) {
    return list_devs<win32_midi_output_dev_t>(mm::midiOutGetNumDevs, mm::midiOutGetDevCapsW, out);
}
