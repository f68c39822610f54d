// zelphgain on an emulated DARU with an emulated array behind it: the same
// window and control thread as the program, with the emulated box attached to
// a virtual "TCAT Dice EVM Platform" port pair before the window is built.
// It reports on standard output what the emulated array receives.
#include "app/CZelphutil.h"
#include "demo/array_report.h"
#include "demo/box_options.h"
#include "emulated_box/emulated_box.h"
#include "emulated_box/port_attachment.h"

#include <QApplication>
#include <cstdio>

namespace {

const char* const Usage =
    "usage: zelphgain-demo [options] [Qt options]\n"
    "Starts zelphgain on an emulated DARU and zelph array and prints, one line\n"
    "each, what the array receives: the set-up, the auxiliary table and each gain\n"
    "table, as \"gain table 32 × 219 (12.0 dB)\" when every capsule gets the same\n"
    "code, or with every code when the calibration makes them differ.\n"
    "\n";

} // namespace

int main(int argc, char** argv) {
    box_options::Options options = box_options::takeOptions(argc, argv);
    if (options.error) {
        std::fprintf(stderr, "zelphgain-demo: %s\n\n%s%s", options.error->c_str(), Usage,
                     box_options::Lines);
        return 2;
    }
    if (options.help) {
        std::printf("%s%s", Usage, box_options::Lines);
        return 0;
    }

    emulated_box::box_t box(options.behaviour);
    box.set_listener(array_report::report);
    emulated_box::port_attachment_t attachment(box);

    QApplication app(argc, argv);
    CZelphutil window;
    window.show();
    return QApplication::exec();
}
