#pragma once

#include <ostream>
#include <string>
#include <vector>

// zelphgain-cli without its process: runs the command line `args` (without
// the program's name), writes results to `out` and messages to `err`, and
// returns the exit status (cli/exit_codes.h).
[[nodiscard]] int runCli(const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err);
