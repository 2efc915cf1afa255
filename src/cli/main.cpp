// The program: catches the interrupting signals, wires the process's
// streams, descriptors and terminal to run(), and dies of the signal that
// interrupted it, as the shell expects.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/InterruptingSignals.h"
#include "cli/TerminalPrompt.h"
#include "cli/Tool.h"

namespace {

std::atomic<int> interruptedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Written once a signal came, so that a wait on a stalled pipe ends with it.
int interruptPipe[2] = {-1, -1};

extern "C" void noteInterruption(int signalNumber)
{
    const int savedErrno = errno;
    interruptedBy = signalNumber;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
    errno = savedErrno;
}

// Ctrl+C, a hang-up or a kill must not leave a temporary output behind: the
// run notices the signal at its next read, or at once when it waits for
// input, and before it commits an output, and cleans up before the process
// dies of that signal, as the shell expects.
void catchInterruptions()
{
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        interruptPipe[0] = interruptPipe[1] = -1;
    struct sigaction action { };
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : tandemvale::cli::interruptingSignals)
        ::sigaction(signalNumber, &action, nullptr);
    // A file size limit (ulimit -f) would kill the process half-way and leave
    // a named temporary file behind; ignored, it makes the write fail and the
    // run clean up as after any failed write.
    std::signal(SIGXFSZ, SIG_IGN);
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
    ToolIo io(std::cout, std::cerr, std::cin, prompt);
    io.settings.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    io.settings.interruptedBy = &interruptedBy;
    io.settings.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    io.settings.inDescriptor = STDIN_FILENO;
    io.settings.outDescriptor = STDOUT_FILENO;
    io.settings.interruptDescriptor = interruptPipe[0];
    const int status = run(args, io);
    if (const int signalNumber = interruptedBy.load(); signalNumber != 0) {
        std::cerr.flush();
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
    return status;
}
