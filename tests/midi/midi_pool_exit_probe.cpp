// Ends the process with a pool whose records are all back ("returned") or
// with one record that never comes back ("kept"). Run by midi_pool_exit_test.
#include "midi/midi_msg.h"
#include "midi/midi_msg_pool.h"
#include "midi/midi_result.h"

#include <string>
#include <thread>

namespace {

int use_pool(bool keep_one) {
    const auto pool = make_midi_msg_pool(4, 64);
    boost::shared_ptr<midi_msg_t> record;
    if (pool->allocate(record) != midi_result::ok) {
        return 3;
    }
    if (keep_one) {
        // A long send whose completion never comes: the record holds itself.
        record->hold_in_flight(record);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const bool keep_one = std::string(argv[1]) == "kept";
    int result = 0;
    // On a thread of its own, so that no stale pointer left on a stack that
    // is still scanned at exit can hide a leak.
    std::thread user([&] { result = use_pool(keep_one); });
    user.join();
    return result;
}
