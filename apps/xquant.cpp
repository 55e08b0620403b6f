// xquant: the four computations for many measurement files or whole maps, without the dialogue.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"

int main(int argc, char** argv) {
    // A reader of the output that has gone is a write error, reported, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return xq::runXquant(arguments, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
