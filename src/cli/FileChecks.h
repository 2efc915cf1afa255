// Per-FILE checks: what each FILE becomes (its mode's row names the output),
// and the refusals that need no password (a missing input, a folder, an output that is the input or that
// exists without --force).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Vendrillon/streams.h"
#include "cli/Options.h"

namespace tandemvale::cli {

// A check of the tool's own that stops one FILE; reported like the engine's
// errors, as "FILE: message".
class Refusal : public std::runtime_error {
public:
    explicit Refusal(std::string_view text)
        : std::runtime_error(std::string(text))
    { }
};

// One FILE of the run and where it goes.
struct Job {
    Mode mode;
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output; empty: nothing is written
    bool force;
    WrittenFormat format;
    bool replacesInput = false;  // --rekey without -o: the output is FILE itself
    // --update: the output takes the input's modification time, so that the
    // next run sees it is current.
    bool keepsSourceTime = false;

    bool readsStandardInput() const { return input == standardStream; }
    bool writesStandardOutput() const { return output == standardStream; }
    bool writesFile() const { return !output.empty() && !writesStandardOutput(); }
};

// What -d --salvage writes by default: the -d name with this after it, so
// that a salvaged file is never taken for a decrypted one.
inline constexpr std::string_view salvagedSuffix = ".salvaged";

// Throws Refusal when no output name can be made.
Job jobFor(const Options& options, const std::string& input);

// The decryption output's name: `input` less its last four characters
// (counted as characters, not bytes, as the window counts them). Empty when
// nothing would remain.
std::string decryptedName(const std::string& input);

// A named input, open for reading, after every check that needs no password.
// Made before the password is asked, so that nobody types it for a run that
// cannot start, and again just before the FILE is read, as things may have
// changed meanwhile. Throws Refusal, or IoError when the input cannot be
// opened.
class CheckedInput {
public:
    explicit CheckedInput(const Job& job);

    vendrillon::FileSource& source() noexcept { return source_; }
    std::uint64_t length() const noexcept { return length_; }
    // The same open file read again from its start: a second pass reads the
    // very file the first one checked, even if its name now leads elsewhere.
    vendrillon::DescriptorSource rewound();

private:
    std::uint64_t length_;
    vendrillon::FileSource source_;
};

// The checks of CheckedInput for any job, standard input included; the
// password is asked only for the jobs that pass.
void checkBeforeThePassword(const Job& job);

// The files the jobs of one run read and write, told apart by what their
// names lead to, not by how they are spelled: an existing file by its device
// and inode (so "a", "./a", a link and a hard link are one), a new one by its
// folder's real path and its own name. Files run at once, so a job that
// would write what an earlier job writes or reads, or read what it writes,
// is refused before any of them starts.
class RunFiles {
public:
    // Throws Refusal for such a job; otherwise notes its files.
    void claim(const Job& job);

private:
    struct Claimed {
        std::string identity;
        std::string file;  // the FILE whose job claimed it
        bool written;
    };
    const Claimed* find(const std::string& identity, bool written) const;

    std::vector<Claimed> claimed_;
};

}  // namespace tandemvale::cli
