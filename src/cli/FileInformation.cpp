// --info's lines: the engine's header fields as a person reads them, every
// byte from the file escaped on the way.
#include "cli/FileInformation.h"

#include "cli/TerminalText.h"

#include <algorithm>
#include <sstream>

namespace tandemvale::cli {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Zero padding (the space writers leave for later extensions) is said in
// words rather than as a row of \x00; anything else is quoted, and cut
// when long. The engine keeps only the start of each part (`kept`) and
// tells its whole length.
std::string shown(const Bytes& kept, std::size_t length, bool allZero)
{
    if (allZero)
        return "(" + std::to_string(length) + " zero bytes)";
    if (length <= shownExtensionBytes)
        return quotedForTerminal(kept);
    const Bytes start(kept.begin(), kept.begin() + std::min(kept.size(), shownExtensionBytes));
    return quotedForTerminal(start) + "... (" + std::to_string(length) + " bytes; the first "
           + std::to_string(shownExtensionBytes) + " shown)";
}

std::string describedExtension(const vendrillon::Extension& extension)
{
    // An identifier ends at the first zero byte, so it never is zero padding.
    const std::string identifier = shown(extension.identifier, extension.identifierLength, false);
    if (!extension.hasSeparator)
        return identifier + " (no NUL separator, so no value)";
    return identifier + " = " + shown(extension.value, extension.valueLength, extension.valueAllZero);
}

// Those the engine did not keep are only counted.
std::string unkeptExtensions(std::uint64_t count)
{
    return "  ... and " + std::to_string(count) + (count == 1 ? " more extension\n" : " more extensions\n");
}

std::string keyDerivation(const vendrillon::FileInfo& info)
{
    if (info.iterations)
        return "PBKDF2-HMAC-SHA512, " + std::to_string(*info.iterations) + " iterations";
    return "8192 SHA-256 rounds";
}

// "  Label:" padded so that the values line up.
std::string field(const std::string& label)
{
    std::string text = "  " + label + ":";
    text.resize(std::max<std::size_t>(text.size() + 1, 19), ' ');
    return text;
}

std::string size(const std::optional<std::uint64_t>& bytes)
{
    return bytes ? std::to_string(*bytes) + " bytes" : "unknown";
}

}  // namespace

void printFileInformation(std::ostream& out, const std::string& name, const vendrillon::FileInfo& info)
{
    // Written in one piece, so that the lines of one FILE stay together.
    std::ostringstream lines;
    lines << escapedForTerminal(name) << '\n';
    lines << field("Format version") << info.version << '\n';
    if (info.extensions.empty())
        lines << field("Extensions") << "none\n";
    for (std::size_t i = 0; i < info.extensions.size(); ++i)
        lines << field("Extension " + std::to_string(i + 1)) << describedExtension(info.extensions[i])
              << '\n';
    if (info.extensionCount > info.extensions.size())
        lines << unkeptExtensions(info.extensionCount - info.extensions.size());
    lines << field("Key derivation") << keyDerivation(info) << '\n';
    lines << field("Ciphertext size") << size(info.ciphertextSize) << '\n';
    lines << field("Plaintext size") << size(info.plaintextSize) << '\n';
    out << lines.str() << std::flush;
}

}  // namespace tandemvale::cli
