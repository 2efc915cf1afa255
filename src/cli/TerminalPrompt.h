// The password prompt of the program, as opposed to the tests' scripted one.
#pragma once

#include "cli/Tool.h"

namespace tandemvale::cli {

// Asks on the controlling terminal (/dev/tty) with echo switched off, so
// that the password is neither shown nor taken from redirected input.
class TerminalPrompt : public PasswordPrompt {
public:
    std::optional<vendrillon::SecretString> ask(const std::string& prompt) override;
};

}  // namespace tandemvale::cli
