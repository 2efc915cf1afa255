// The escaping of bytes on their way to a terminal (see TerminalText.h).
#include "cli/TerminalText.h"

namespace tandemvale::cli {

namespace {

// Selects whether a double quote is escaped; only quotedForTerminal asks for escaped, because its
// result is closed by quotes.
enum class Quotes { asTheyAre, escaped };

bool isPrintableAscii(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// Backslash (and the double quote under escaped) is written as itself behind a backslash; any
// other byte outside 0x20–0x7E is written as \x plus two uppercase hex digits, so 0x1B gives \x1B
// and 0xE9 gives \xE9.
void appendEscaped(std::string& text, std::uint8_t byte, Quotes quotes)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    if (byte == '\\' || (byte == '"' && quotes == Quotes::escaped)) {
        text += '\\';
        text += static_cast<char>(byte);
    } else if (isPrintableAscii(byte)) {
        text += static_cast<char>(byte);
    } else {
        text += "\\x";
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
}

template <typename Bytes>
std::string escaped(const Bytes& bytes, Quotes quotes)
{
    std::string text;
    // Each byte yields at least one character, so this is a lower bound; escapes grow the string
    // past it.
    text.reserve(bytes.size());
    for (const auto byte : bytes)
        appendEscaped(text, static_cast<std::uint8_t>(byte), quotes);
    return text;
}

}  // namespace

std::string escapedForTerminal(std::string_view text)
{
    return escaped(text, Quotes::asTheyAre);
}

std::string escapedForTerminal(const std::vector<std::uint8_t>& bytes)
{
    return escaped(bytes, Quotes::asTheyAre);
}

std::string quotedForTerminal(const std::vector<std::uint8_t>& bytes)
{
    // For the bytes a"b this gives "a\"b".
    return "\"" + escaped(bytes, Quotes::escaped) + "\"";
}

}  // namespace tandemvale::cli
