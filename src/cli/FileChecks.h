// Per-FILE checks: what each FILE becomes, and the refusals that need no
// password (a missing input, a folder, an output that is the input or that
// exists without --force).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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
    std::string input;
    std::string output;
    bool force;
};

// Throws Refusal when no output name can be made.
Job jobFor(const Options& options, const std::string& input);

// The decryption output's name: `input` less its last four characters
// (counted as characters, not bytes, as the window counts them). Empty when
// nothing would remain.
std::string decryptedName(const std::string& input);

// A job's input, open for reading, after every check that needs no password.
// Made for every FILE before the password is asked, so that nobody types it
// for a run that cannot start, and again just before the FILE is read, as
// things may have changed meanwhile. Throws Refusal, or IoError when the
// input cannot be opened.
class CheckedInput {
public:
    explicit CheckedInput(const Job& job);

    vendrillon::FileSource& source() noexcept { return source_; }
    std::uint64_t length() const noexcept { return length_; }

private:
    std::uint64_t length_;
    vendrillon::FileSource source_;
};

}  // namespace tandemvale::cli
