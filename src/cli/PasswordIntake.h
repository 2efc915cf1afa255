// Where the run's one password comes from: a password file, standard input
// or the terminal, always into a SecretString.
#pragma once

#include <optional>

#include "Vendrillon/secretstring.h"
#include "cli/PasswordBuffer.h"
#include "cli/Options.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// The password for the whole run, or nothing after telling why there is none.
std::optional<vendrillon::SecretString> obtainPassword(const Options& options, ToolIo& io);

// --rekey's new password: from --new-password-file, or typed twice.
std::optional<vendrillon::SecretString> obtainNewPassword(const Options& options, ToolIo& io);

}  // namespace tandemvale::cli
