// Bytes the tool did not choose (file names, header fields, texts that quote
// a name) on their way to a terminal. A name can hold control sequences
// ("report\e]0;OWNED\a\e[2J.aes") that would retitle or clear the terminal,
// so everything the tool prints passes through here, on standard output and
// on standard error alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandemvale::cli {

// `text` as printable ASCII: every other byte as \xNN and the backslash
// doubled, so that every byte can be told from the escaped form.
std::string escapedForTerminal(std::string_view text);
std::string escapedForTerminal(const std::vector<std::uint8_t>& bytes);

// The same between double quotes, with the double quote escaped too, so that
// a quoted value ends where its bytes end.
std::string quotedForTerminal(const std::vector<std::uint8_t>& bytes);

}  // namespace tandemvale::cli
