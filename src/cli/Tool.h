// The tool as the program and the tests run it: run() (in Dispatch.cpp) and
// everything it reads and writes besides the files it is given.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Vendrillon/SecretString.h"

namespace tandemvale::cli {

// Where an interactive password comes from. The real one reads the
// controlling terminal without echo; tests hand in their own answers.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // The line typed after `prompt`, without its line ending, or nothing when
    // there is no terminal to ask on.
    virtual std::optional<vendrillon::SecretString> ask(const std::string& prompt) = 0;
};

// Everything the tool touches besides the files it is given.
struct ToolIo {
    std::ostream& out;  // also the data written to "-o -"
    std::ostream& err;
    std::istream& in;  // read for `--password-file -` or "-" as FILE
    PasswordPrompt& prompt;
    bool errIsTerminal = false;
    std::uint64_t progressThreshold = std::uint64_t{64} * 1024 * 1024;
    // Set to a signal's number by the process's handler: the run stops at
    // the next read, removes its unfinished output and reports it.
    const volatile std::sig_atomic_t* interruptedBy = nullptr;
    bool outIsTerminal = false;  // ciphertext is never written there
};

// Runs one invocation; `args` are the arguments after the program's name.
// Returns the exit status: 0 all files done, 1 any failed, 2 misuse.
int run(const std::vector<std::string>& args, ToolIo& io);

}  // namespace tandemvale::cli
