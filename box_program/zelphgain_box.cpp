// The emulated DARU with its array as a process of its own on the ALSA
// sequencer, for running the real zelphgain against a box that behaves like
// the real one. It prints what the array receives, as the demo does.
#include "box_program/sequencer_box.h"
#include "demo/array_report.h"
#include "demo/box_options.h"
#include "emulated_box/emulated_box.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const Usage =
    "usage: zelphgain-box [options]\n"
    "Runs an emulated DARU with a zelph array behind it as a client of the ALSA\n"
    "sequencer, \"TCAT Dice EVM Platform\", with one duplex port\n"
    "\"TCAT Dice EVM Platform MIDI 1\" (see `aconnect -l`), and prints, one line\n"
    "each, what the array receives, as zelphgain-demo does. Ends on Ctrl-C or\n"
    "SIGTERM.\n"
    "\n";

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 1;
    (void)!write(stop_pipe[1], &byte, 1);
}

bool catch_stop_signals() {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    box_options::Options options = box_options::takeOptions(argc, argv);
    if (!options.error && argc > 1) {
        options.error = std::string("unexpected argument ") + argv[1];
    }
    if (options.error) {
        std::fprintf(stderr, "zelphgain-box: %s\n\n%s%s", options.error->c_str(), Usage,
                     box_options::Lines);
        return 2;
    }
    if (options.help) {
        std::printf("%s%s", Usage, box_options::Lines);
        return 0;
    }
    if (!catch_stop_signals()) {
        std::perror("zelphgain-box: signals");
        return 1;
    }

    emulated_box::box_t box(options.behaviour);
    box.set_listener(array_report::report);
    sequencer_box_t on_sequencer(box);
    if (!on_sequencer.failure().empty()) {
        std::fprintf(stderr, "zelphgain-box: %s\n", on_sequencer.failure().c_str());
        return 1;
    }
    on_sequencer.run(stop_pipe[0]);
    return 0;
}
