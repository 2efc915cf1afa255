#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Vendrillon/vendrillon.h"

namespace tandemvale::cli {

// Encrypt and Decrypt write an output; Test reads a whole file and writes
// nothing; Info describes a file without a password; Rekey encrypts a file
// again under a new password (or format) without plaintext on disk.
enum class Mode { Encrypt, Decrypt, Test, Info, Rekey };

// "-" as a FILE, or as OUTPUT, stands for standard input or output.
inline constexpr const char* standardStream = "-";

// What -e writes: format version 2 (the default, as the window writes) or 3.
// --rekey writes the file's own version unless --format was given, and keeps
// a version 3 file's count unless --iterations was.
struct WrittenFormat {
    int version = 2;
    std::uint32_t iterations = vendrillon::defaultIterations;  // version 3's PBKDF2 rounds
    bool versionGiven = false;
    bool iterationsGiven = false;
};

// What one invocation asks for, after the arguments have been checked.
struct Options {
    Mode mode = Mode::Encrypt;
    std::optional<std::string> output;        // "-" writes standard output
    std::optional<std::string> passwordFile;  // "-" reads standard input
    bool force = false;
    bool salvage = false;                        // -d writes what a damaged file still gives
    std::optional<std::string> newPasswordFile;  // --rekey's new password; "-" reads standard input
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
