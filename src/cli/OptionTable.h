// Every option the tool knows, in one table: getopt_long's code, the name it
// is typed and shown by, whether it takes a value and what kind it is. The
// parser's getopt strings, its checks and the texts that name an option are
// all made from it.
#pragma once

#include <string>
#include <vector>

namespace tandemvale::cli {

// A letter's own character, and a number of its own for each long option,
// so that a missing or unwanted value can name the option. Parsed options
// are kept by this code.
enum OptionCode : int {
    noOption = 0,
    encryptOption = 'e',
    decryptOption = 'd',
    testOption = 't',
    outputOption = 'o',
    recursiveOption = 'r',
    helpLetterOption = 'h',
    passwordLetterOption = 'p',
    infoOption = 256,
    rekeyOption,
    forceOption,
    passwordFileOption,
    salvageOption,
    newPasswordFileOption,
    formatOption,
    iterationsOption,
    updateOption,
    recursiveLongOption,  // --recursive, taken as -r
    passwordOption,
    helpOption,
    versionOption,
};

enum class OptionKind {
    mode,         // chooses what the run does
    setting,      // goes with some modes (the modes' table says which)
    information,  // --help and --version, which win over everything else
    refused,      // -p and --password, known only to be refused with the reason
};

struct OptionRow {
    OptionCode code;
    const char* name;  // without its dashes
    bool takesValue;
    OptionKind kind;
};

// Letters first, then the long options; a mode's options are checked in
// this order, so the first unwanted one is the one named.
const std::vector<OptionRow>& optionTable();

// The option as messages name it: "-o", "--password-file".
std::string nameOf(int code);

// Its row, or nullptr for a code the table does not know.
const OptionRow* optionRow(int code);

}  // namespace tandemvale::cli
