#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandemvale::cli {

enum class Mode { Encrypt, Decrypt };

// What one invocation asks for, after the arguments have been checked.
struct Options {
    Mode mode = Mode::Encrypt;
    std::optional<std::string> output;
    std::optional<std::string> passwordFile;  // "-" reads standard input
    bool force = false;
    std::vector<std::string> files;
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
