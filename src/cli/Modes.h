// The tool's modes in one table: the option that chooses each, the options
// that go with it, the passwords it asks, what it writes, which files of a
// folder it would take, and the function that runs one FILE in it. The
// parser, the run, the usage line and the texts all read this table, so a
// mode is one row, not a case in every switch.
#pragma once

#include <vector>

#include "cli/OptionTable.h"

namespace vendrillon {
struct StreamOptions;
}

namespace tandemvale::cli {

// -d --salvage is a mode of its own: it names, writes and ends differently
// from -d, though the same letter chooses it.
enum class Mode { Encrypt, Decrypt, Salvage, Test, Info, Rekey };

// The passwords a mode asks before any FILE is read.
enum class PasswordsAsked {
    none,           // --info reads only what the file shows to anyone
    once,           // opens files: a mistyped one just fails
    confirmed,      // locks files: typed twice
    currentAndNew,  // the one files open with, and a new one typed twice
};

// What a mode writes for FILE when no -o is given.
enum class Writes {
    nothing,
    encryptedName,  // FILE.aes
    decryptedName,  // FILE less its last four characters
    salvagedName,   // the decrypted name and ".salvaged"
    inPlace,        // FILE itself, replaced only once the new one is whole
};

// What --format and --iterations mean in a mode.
enum class FormatChoice {
    none,      // the version is the file's: --format is refused
    chosen,    // version 2 unless --format says 3
    filesOwn,  // the file's own version and count unless given
};

// How several FILEs run: at once, one per core, or one after the other.
// --info reads a header per file, too little to share out.
enum class ManyFiles { atOnce, inTurn };

// Which files below a FILE that is a folder -r takes in a mode: every
// regular file but the encrypted ones (a second -e over a tree must not
// encrypt its own outputs again), or the encrypted ones only (named .aes,
// in these very letters, so that no two inputs of a folder decrypt to one
// name).
enum class TreeFiles { none, every, encrypted };

struct Job;
struct Passwords;
struct ToolIo;

// The checks of one FILE made before any password is asked; throws the
// refusal.
using ChecksFile = void (*)(const Job& job);

// Runs one checked FILE; returns whether its output was salvaged from a
// damaged file (its exit status is then 3). Throws on any failure.
using RunsFile = bool (*)(const Job& job, const Passwords& passwords, ToolIo& io,
                          const vendrillon::StreamOptions& threads);

struct ModeRow {
    Mode mode;
    OptionCode option;              // the option that chooses it
    OptionCode refinedBy;           // and with it this one, if any: -d --salvage
    const char* gist;               // said when no mode is chosen ("encrypt"), or nullptr
    std::vector<OptionCode> takes;  // the options besides the mode's that go with it
    PasswordsAsked passwords;
    Writes writes;
    FormatChoice format;
    ManyFiles manyFiles;
    TreeFiles tree;
    // Its lines of the usage text, after the program's name; a line break
    // inside one continues it under the first option.
    std::vector<const char*> usage;
    ChecksFile checkFirst;
    RunsFile run;
};

// Every mode, in the order the texts name them.
const std::vector<ModeRow>& modeTable();
const ModeRow& rowOf(Mode mode);

}  // namespace tandemvale::cli
