#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/TerminalPrompt.h"
#include "cli/Tool.h"

namespace {

volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void noteInterruption(int signalNumber)
{
    interruptedBy = signalNumber;
}

// Ctrl+C, a hang-up or a kill must not leave a temporary output behind: the
// run notices the signal at its next read and cleans up before the process
// dies of that signal, as the shell expects.
void catchInterruptions()
{
    struct sigaction action { };
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace tandemvale::cli;
    catchInterruptions();
    const std::vector<std::string> args(argv + 1, argv + argc);
    TerminalPrompt prompt;
    // Unbuffered: a password read from standard input would otherwise stay
    // in the C library's buffer, which nobody wipes. Large reads of data go
    // straight to the system either way.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    ToolIo io{std::cout, std::cerr, std::cin, prompt, ::isatty(STDERR_FILENO) == 1};
    io.interruptedBy = &interruptedBy;
    io.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    const int status = run(args, io);
    if (interruptedBy != 0) {
        std::cerr.flush();
        std::signal(interruptedBy, SIG_DFL);
        std::raise(interruptedBy);
    }
    return status;
}
