#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

struct run_result {
    int exit_code;
    std::string output;
};

run_result run_probe(const std::string& mode) {
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1:exitcode=23 ") +
                                ZG_EXIT_PROBE + " " + mode + " 2>&1";
    run_result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, n);
    }
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Pools and records hold each other; at exit a pool with every record back
// is freed, so the leak checker has nothing to say about it.
TEST(midi_pool_exit, a_pool_with_all_records_back_is_freed_at_exit) {
    const run_result r = run_probe("returned");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("LeakSanitizer"), std::string::npos) << r.output;
}

// ...while a record that never came back still shows as a leak.
TEST(midi_pool_exit, a_record_never_returned_shows_as_a_leak) {
#if defined(__SANITIZE_ADDRESS__)
    const run_result r = run_probe("kept");
    EXPECT_EQ(r.exit_code, 23) << r.output;
    EXPECT_NE(r.output.find("LeakSanitizer"), std::string::npos) << r.output;
#else
    GTEST_SKIP() << "needs the leak checker of the AddressSanitizer build";
#endif
}

} // namespace
