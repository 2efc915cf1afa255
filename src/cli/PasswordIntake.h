// Where the run's one password comes from: a password file, standard input
// or the terminal, always into a SecretString.
#pragma once

#include <cstddef>
#include <optional>

#include "Vendrillon/secretstring.h"
#include "cli/Options.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// The longest password in bytes: 1024 characters of up to four UTF-8 bytes.
// Reading stops past it, so an endless password file cannot fill memory.
constexpr std::size_t maxPasswordBytes = 1024 * 4;

// Where every password the tool reads is kept: room for one character (four
// bytes) more than the longest password, so that a longer one is seen as too
// long rather than cut to fit, and never a reallocation that would leave a
// copy behind.
inline vendrillon::SecretString passwordBuffer()
{
    return vendrillon::SecretString(maxPasswordBytes + 4);
}

// The password for the whole run, or nothing after telling why there is none.
std::optional<vendrillon::SecretString> obtainPassword(const Options& options, ToolIo& io);

// --rekey's new password: from --new-password-file, or typed twice.
std::optional<vendrillon::SecretString> obtainNewPassword(const Options& options, ToolIo& io);

}  // namespace tandemvale::cli
