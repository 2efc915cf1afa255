// The engine's two exceptions: CipherError for what it refuses, with a kind
// that callers decide on, and IoError for what the streams and files fail
// at. Their texts are in messages.h.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace vendrillon {

// A rejection by the cipher engine: a bad argument, a wrong password or a
// malformed file. The message is one line, fit to show to the user as it is;
// the kind is what callers decide on, so that no caller compares texts.
class CipherError : public std::runtime_error {
public:
    enum class Kind {
        wrongPasswordOrDamaged,  // the password check failed; a damaged header looks the same
        damaged,                 // the file is cut short or its data fails its HMAC
        notAesCrypt,             // not this format at all, or shorter than any file of it
        unsupportedVersion,      // decryptStream's refusal of any version but 2
        unknownVersion,          // a version byte that no version of the format has (4 and up)
        iterationsOutOfRange,    // an iteration count outside 1 to 5,000,000 (argument or file)
        badPadding,              // a version 3 file whose last block is not padded
        badArgument,             // chunk size, password, or an output that is the input
        libraryFailure,          // OpenSSL or the system's random source failed
    };

    CipherError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , kind_(kind)
    { }
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// A failure to open, read, write, sync or move a file or stream. Never turned
// into a CipherError by the stream operations.
class IoError : public std::runtime_error {
public:
    explicit IoError(const std::string& message, std::error_code code = {})
        : std::runtime_error(message)
        , code_(code)
    { }
    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

// A file at an output path that the caller asked to keep (SafeOutputFile's
// Existing::keep): a refusal to replace it, not a failure of the disk, so
// that a front end can say it in its own words.
class OutputExists : public IoError {
public:
    explicit OutputExists(const std::string& message)
        : IoError(message, std::make_error_code(std::errc::file_exists))
    { }
};

}  // namespace vendrillon
