// What one invocation asks for once its arguments have been read and
// checked against each other; parseArguments turns the words of the command
// line into it, or into the one line that says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Modes.h"

namespace tandemvale::cli {

// "-" as a FILE, or as OUTPUT, stands for standard input or output.
inline constexpr const char* standardStream = "-";

// What is written: -e writes version 2 (as the window does) unless --format
// says 3, then with 300,000 rounds unless --iterations says otherwise; the
// parser fills those in. For --rekey what is not given stays unset: the
// file's own version (2 for versions 0 and 1), and a version 3 file's count.
struct WrittenFormat {
    std::optional<int> version;
    std::optional<std::uint32_t> iterations;  // version 3's PBKDF2 rounds
};

// What one invocation asks for, after the arguments have been checked.
struct Options {
    Mode mode = Mode::Encrypt;
    std::optional<std::string> output;           // "-" writes standard output
    std::optional<std::string> passwordFile;     // "-" reads standard input
    std::optional<std::string> newPasswordFile;  // --rekey's new password; "-" reads standard input
    bool force = false;
    // -r: a FILE that is a folder stands for the files below it that the
    // mode takes; -o then names the folder they are mirrored into.
    bool recursive = false;
    // --update (with -r): a file whose output is at least as new is passed
    // over; an older output is replaced, and every output written takes its
    // source's modification time.
    bool update = false;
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
