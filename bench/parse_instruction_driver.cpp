// Runs a fixed number of passes of one stream through one implementation, for
// counting instructions under callgrind:
//   parse_instruction_driver <mscp|running_status|running_status_clocked> <ours|alsa> <passes>
// Instructions per byte = (count with N passes - count with 0 passes) / (N * bytes).
#include "bench_streams.h"
#include "parse_runners.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <stream> <ours|alsa> <passes>\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const bench_stream_t stream = which == "mscp"             ? mscp_stream()
                                  : which == "running_status" ? running_status_stream()
                                                              : clocked_running_status_stream();
    const int passes = std::atoi(argv[3]);
    std::size_t messages = 0;
    our_parser_runner ours;
    alsa_encoder_runner alsa;
    for (int i = 0; i < passes; ++i) {
        messages += std::string(argv[2]) == "alsa" ? alsa.pass(stream.bytes, bench_chunk)
                                                   : ours.pass(stream.bytes, bench_chunk);
    }
    std::printf("%s %s: %zu bytes per pass, %zu messages in %d passes\n", stream.name.c_str(),
                argv[2], stream.bytes.size(), messages, passes);
    return 0;
}
