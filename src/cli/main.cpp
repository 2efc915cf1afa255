#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/TerminalPrompt.h"
#include "cli/Tool.h"

int main(int argc, char* argv[])
{
    using namespace tandemvale::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    TerminalPrompt prompt;
    ToolIo io{std::cout, std::cerr, std::cin, prompt, ::isatty(STDERR_FILENO) == 1};
    return run(args, io);
}
