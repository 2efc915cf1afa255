#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandemvale::cli {

// Encrypt and Decrypt write an output; Test reads a whole file and writes
// nothing; Info describes a file without a password.
enum class Mode { Encrypt, Decrypt, Test, Info };

// "-" as a FILE, or as OUTPUT, stands for standard input or output.
inline constexpr const char* standardStream = "-";

// Key derivation rounds of format version 3 (PBKDF2-HMAC-SHA512).
inline constexpr std::uint32_t minIterations = 1;
inline constexpr std::uint32_t maxIterations = 5'000'000;
inline constexpr std::uint32_t defaultIterations = 300'000;

// What -e writes: format version 2 (the default, as the window writes) or 3.
struct WrittenFormat {
    int version = 2;
    std::uint32_t iterations = defaultIterations;  // version 3 only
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
