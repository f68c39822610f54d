#include "cli/cli_program.h"

#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Taken before Qt sees the command line: it may take out arguments of its own.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Gives messages from the control thread the program's name.
    QCoreApplication app(argc, argv);
    return runCli(args, std::cout, std::cerr);
}
