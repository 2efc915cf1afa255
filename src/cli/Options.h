#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Vendrillon/vendrillon.h"

namespace tandemvale::cli {

// Encrypt and Decrypt write an output; Test reads a whole file and writes
// nothing; Info describes a file without a password.
enum class Mode { Encrypt, Decrypt, Test, Info };

// "-" as a FILE, or as OUTPUT, stands for standard input or output.
inline constexpr const char* standardStream = "-";

// What -e writes: format version 2 (the default, as the window writes) or 3.
struct WrittenFormat {
    int version = 2;
    std::uint32_t iterations = vendrillon::defaultIterations;  // version 3's PBKDF2 rounds
};

// What one invocation asks for, after the arguments have been checked.
struct Options {
    Mode mode = Mode::Encrypt;
    std::optional<std::string> output;        // "-" writes standard output
    std::optional<std::string> passwordFile;  // "-" reads standard input
    bool force = false;
    WrittenFormat format;
    std::vector<std::string> files;  // "-" reads standard input
};

struct ParsedArguments {
    enum class Action { Run, ShowHelp, ShowVersion, Misuse };
    Action action = Action::Misuse;
    Options options;
    std::string problem;  // set for Misuse: one line saying what is wrong
};

// `args` are the arguments after the program's name.
ParsedArguments parseArguments(const std::vector<std::string>& args);

}  // namespace tandemvale::cli
