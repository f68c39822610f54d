// Carries the box's dialogue through whatever MIDI services this build runs
// on: on Windows the system's own (through the forwarder), elsewhere our
// layer. It finds the box's ports as the program does, opens them as the
// control thread does, asks for the box status and the array's presence,
// writes one gain table, then times request/answer round trips and watches
// memory. One line per check; exit 0 only when every check passed.
#include "control/box_port_match.h"
#include "control/mscp.h"
#include "dialogue_check/box_link.h"
#include "dialogue_check/live_allocations.h"
#include "dialogue_check/process_memory.h"
#include "midi/win32/win32_midi_ports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed whole for --help and after a bad option; the exit statuses it lists are the ones
// take_options and checklist_t::finish give.
const char* const Usage =
    "usage: zelphgain-dialogue-check [options]\n"
    "Finds the box's MIDI ports, runs the start-up requests and one gain table,\n"
    "then request/answer round trips; one line per check, then \"N passed, N failed\".\n"
    "\n"
    "  --port NAME        the box's port name (default: the box's own)\n"
    "  --round-trips N    round trips after the start-up (default 1000)\n"
    "  --timeout-ms N     how long to wait for each answer (default 5000)\n"
    "  --noisy-box        the box puts foreign messages on the line: expect them\n"
    "  --box-goes-away    the box is taken away during the round trips: expect\n"
    "                     the answers to stop, and a clean close after that\n"
    "  --help             this text\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 usage error.\n";

// Destination nodes in the MSCP header: the status requests go to the box and the gain table goes
// to the array.
constexpr int NodeBox = 0x01;
constexpr int NodeMic = 0x0A;
constexpr std::uint32_t AddrBoxStatus = 0x10004;
constexpr std::uint32_t AddrMicStatus = 0x30001;
constexpr std::uint32_t AddrGainTable = 0x90000;
// 12 dB in the array's gain code: 2 x (12 + 97.5) + 0.5, truncated.
constexpr int Code12dB = 219;
constexpr int Capsules = 32;
// 4 MiB, the most that private memory may grow after warm-up.
constexpr std::uint64_t MaxPrivateGrowth = 4096 * 1024;

// Defaults match those in Usage; take_options overwrites only the options that are given.
struct options_t {
    std::string port = box_port::default_name;
    long round_trips = 1000;
    long timeout_ms = 5000;
    bool noisy_box = false;
    bool box_goes_away = false;
};

// Prints one line per check or note and flushes each, so progress shows even if the process ends
// abruptly; it counts results for the summary and the exit status.
class checklist_t {
public:
    bool check(bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        std::fflush(stdout);
        // The conditional picks one of the counters by reference, and that counter is incremented.
        ++(ok ? passed : failed);
        return ok;
    }
    void note(const std::string& what) {
        std::printf("     %s\n", what.c_str());
        std::fflush(stdout);
    }
    int finish() {
        std::printf("%d passed, %d failed\n", passed, failed);
        std::fflush(stdout);
        return failed == 0 ? 0 : 1;
    }

private:
    int passed = 0;
    int failed = 0;
};

// value is written even when false is returned, but take_options then reports a usage error, so
// that value is never used.
bool whole_number(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

// 0 to go on, 1 for --help, 2 for a usage error.
int take_options(int argc, char** argv, options_t& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help") {
            return 1;
        } else if (arg == "--noisy-box") {
            options.noisy_box = true;
        } else if (arg == "--box-goes-away") {
            options.box_goes_away = true;
        } else if (arg == "--port" && has_value) {
            options.port = argv[++i];
        } else if (arg == "--round-trips" && has_value &&
                   whole_number(argv[i + 1], options.round_trips)) {
            ++i;
        } else if (arg == "--timeout-ms" && has_value &&
                   whole_number(argv[i + 1], options.timeout_ms)) {
            ++i;
        } else {
            std::fprintf(stderr, "zelphgain-dialogue-check: bad option or value: %s\n\n%s",
                         arg.c_str(), Usage);
            return 2;
        }
    }
    return 0;
}

// Eight upper-case hex digits, zero-padded: 0x90000 gives "00090000".
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The answer's payload read as the dialogue reads a value.
long payload_value(const box_answer_t& answer) {
    // Reads the leading hex digits; an empty payload, or one that starts with no hex digit, gives
    // 0.
    return std::strtol(answer.payload.c_str(), nullptr, 16);
}

template <class Device>
boost::shared_ptr<Device> find_box_port(const std::vector<boost::shared_ptr<Device>>& devices,
                                        const std::string& name, const char* direction,
                                        checklist_t& checks) {
    // Lists every port as a note with its index, then takes the one box_port::last_match picks by
    // name; when none matches, it records a failed check and an account of what was listed.
    std::vector<std::string> names;
    for (const auto& device : devices) {
        checks.note(std::string("MIDI ") + direction + " " + std::to_string(names.size()) + ": \"" +
                    device->name() + "\"");
        names.push_back(device->name());
    }
    const auto found = box_port::last_match(names, name);
    if (!checks.check(found.has_value(),
                      std::string("the box's ") + direction + " port is listed")) {
        checks.note(box_port::describe_missing(name, direction, names));
        return nullptr;
    }
    // found indexes names, which was filled in the same order as devices.
    return devices[*found];
}

} // namespace

namespace {

// One request and its answer; false when none came in time.
bool exchange(box_link_t& link, int type, int node, std::uint32_t address,
              const std::string& payload, const options_t& options, box_answer_t& answer) {
    std::uint32_t id = 0;
    // A failed send counts as no answer, so the caller's check fails the same way as on a timeout.
    if (link.send(type, node, address, payload, id) != 0) {
        return false;
    }
    return link.await_answer(id, std::chrono::milliseconds(options.timeout_ms), answer);
}

void run_start_up(box_link_t& link, const options_t& options, checklist_t& checks) {
    box_answer_t answer;
    // Each value is checked only when its request was answered, so one lost answer fails one
    // check, not two.
    if (checks.check(exchange(link, mscp_type_rq, NodeBox, AddrBoxStatus, "", options, answer),
                     "box status answered")) {
        checks.check(answer.address == AddrBoxStatus && payload_value(answer) != 0,
                     "box status " + answer.payload + " reports a box at " + hex8(answer.address));
    }
    if (checks.check(exchange(link, mscp_type_rq, NodeBox, AddrMicStatus, "", options, answer),
                     "array presence answered")) {
        checks.check(answer.address == AddrMicStatus && payload_value(answer) == 1,
                     "array presence " + answer.payload + " reports the array at " +
                         hex8(answer.address));
    }
    // Two hex digits per capsule, the last two of hex8: 219 gives "DB", so 32 capsules make a
    // 64-byte payload, the MSCP maximum.
    std::string table;
    for (int capsule = 0; capsule < Capsules; ++capsule) {
        table += hex8(Code12dB).substr(6);
    }
    if (checks.check(exchange(link, mscp_type_ch, NodeMic, AddrGainTable, table, options, answer),
                     "gain table of 32 x " + std::to_string(Code12dB) + " (12 dB) confirmed")) {
        checks.check(answer.type == mscp_type_cf, "the table's answer is a confirmation (CF)");
    }
}

void run_round_trips(box_link_t& link, const options_t& options, checklist_t& checks) {
    using clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(options.round_trips));
    // Memory is watched from the end of a warm-up of a tenth of the run, then
    // at every further tenth, so that growth shows as a trend, not one step.
    const long tenth = std::max(1L, options.round_trips / 10);
    long allocations_after_warm_up = 0;
    std::vector<std::uint64_t> private_bytes;
    // Reserved now: no allocation of ours may land inside the measured run.
    private_bytes.reserve(11);
    long answered = 0;
    box_answer_t answer;
    for (long i = 0; i < options.round_trips; ++i) {
        const auto sent = clock::now();
        // The run stops at the first missing or wrong answer; from then on only the answers
        // counted so far are reported.
        if (!exchange(link, mscp_type_rq, NodeBox, AddrBoxStatus, "", options, answer) ||
            answer.address != AddrBoxStatus) {
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(clock::now() - sent).count());
        // The allocation count is taken once, at the end of warm-up; private bytes are taken then
        // and at each further tenth.
        if (++answered % tenth == 0) {
            if (answered == tenth) {
                allocations_after_warm_up = live_allocations();
            }
            private_bytes.push_back(process_private_bytes());
        }
    }
    // When the box is taken away, passing needs at least one answer but fewer than all; timings
    // and memory are not judged.
    if (options.box_goes_away) {
        checks.check(answered > 0 && answered < options.round_trips,
                     "answers stopped when the box went away, after " + std::to_string(answered) +
                         " round trips");
        return;
    }
    checks.check(answered == options.round_trips, std::to_string(answered) + " of " +
                                                      std::to_string(options.round_trips) +
                                                      " round trips answered");
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    // Picks by nearest lower rank: with 1000 samples, at(0.5) is micros[499] and at(0.9) is
    // micros[899].
    const auto at = [&micros](double share) {
        return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
    };
    char line[160];
    std::snprintf(line, sizeof line,
                  "round trip of a 108-byte request and answer: median %.0f us, "
                  "90%% %.0f us, max %.0f us",
                  at(0.5), at(0.9), micros.back());
    checks.note(line);
    // Memory is judged only with at least two samples, that is, after warm-up plus one more tenth.
    if (private_bytes.size() < 2) {
        return;
    }
    // The replaced global operator new counts blocks from any code in the process, the MIDI layer
    // included, so any block taken after warm-up and still held now shows here.
    const long allocations = live_allocations() - allocations_after_warm_up;
    checks.check(allocations == 0,
                 "heap blocks held after warm-up: " + std::to_string(allocations) + " more");
    std::string series = "private memory (KiB) at every tenth of the run after warm-up:";
    for (const std::uint64_t bytes : private_bytes) {
        series += " " + std::to_string(bytes / 1024);
    }
    checks.note(series);
    // The process's allocators grow in steps of their own (a step of about
    // 2 MiB was seen once in wine's within the first thousand round trips,
    // then nothing over ten thousand more), so only a gross leak fails here;
    // our own blocks are held to zero above.
    const std::uint64_t grown =
        private_bytes.back() - std::min(private_bytes.back(), private_bytes.front());
    checks.check(grown < MaxPrivateGrowth, "private memory grew by " +
                                               std::to_string(grown / 1024) +
                                               " KiB after warm-up (less than 4096 KiB)");
}

} // namespace

int main(int argc, char** argv) {
    options_t options;
    switch (take_options(argc, argv, options)) {
    case 1:
        std::printf("%s", Usage);
        return 0;
    case 2:
        return 2;
    default:
        break;
    }
    checklist_t checks;
    std::vector<boost::shared_ptr<midi_output_dev_t>> outputs;
    (void)list_win32_midi_output_devs(outputs);
    std::vector<boost::shared_ptr<midi_input_dev_t>> inputs;
    (void)list_win32_midi_input_devs(inputs);
    // Both ports are looked up even when the first is missing, so every listed port is shown; a
    // null one makes open fail at step 1 or 4.
    const auto to_box = find_box_port(outputs, options.port, "output", checks);
    const auto from_box = find_box_port(inputs, options.port, "input", checks);

    {
        box_link_t link;
        const int opened = link.open(to_box, from_box);
        if (checks.check(opened == 0, "both ports opened and started (step result " +
                                          std::to_string(opened) + ")")) {
            run_start_up(link, options, checks);
            run_round_trips(link, options, checks);
            const long others = link.others_dropped();
            // With --noisy-box foreign traffic is expected and finding none fails; otherwise the
            // count is only noted.
            if (options.noisy_box) {
                checks.check(others > 0, std::to_string(others) +
                                             " foreign or damaged messages seen and dropped");
            } else {
                checks.note(std::to_string(others) + " other messages dropped");
            }
        }
        // Closed before the pool is checked, so the records the devices held are back; the
        // destructor's own close then does nothing.
        link.close();
        checks.check(link.records_in_use() == 0, "closed; records still out of the pool: " +
                                                     std::to_string(link.records_in_use()));
    }
    end_process(checks.finish());
}
