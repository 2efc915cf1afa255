#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace vendrillon {

// A rejection by the cipher engine: a bad argument, a wrong password or a
// malformed file. The message is one line, fit to show to the user as it is.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

}  // namespace vendrillon
