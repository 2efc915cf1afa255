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
    std::ostream& out;
    std::ostream& err;
    std::istream& in;  // read for `--password-file -`
    PasswordPrompt& prompt;
    bool errIsTerminal = false;
    std::uint64_t progressThreshold = std::uint64_t{64} * 1024 * 1024;
    // Set to a signal's number by the process's handler: the run stops at
    // the next read, removes its unfinished output and reports it.
    const volatile std::sig_atomic_t* interruptedBy = nullptr;
};

// The longest password in bytes: 1024 characters of up to four UTF-8 bytes.
// Reading stops past it, so an endless password file cannot fill memory.
constexpr std::size_t maxPasswordBytes = 1024 * 4;

// Where every password the tool reads is kept: room for one byte more than
// the longest password, so that a longer one is seen as too long rather than
// cut to fit, and never a reallocation that would leave a copy behind.
inline vendrillon::SecretString passwordBuffer()
{
    return vendrillon::SecretString(maxPasswordBytes + 1);
}

// Reads the password from a password file (or standard input) into
// `password`: its first line without the line ending.
void readPasswordFile(std::istream& in, vendrillon::SecretString& password);

// Runs one invocation; `args` are the arguments after the program's name.
// Returns the exit status: 0 all files done, 1 any failed, 2 misuse.
int run(const std::vector<std::string>& args, ToolIo& io);

// The decryption output's name: `input` less its last four characters
// (counted as characters, not bytes, as the window counts them). Empty when
// nothing would remain.
std::string decryptedName(const std::string& input);

}  // namespace tandemvale::cli
