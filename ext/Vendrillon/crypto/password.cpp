#include "Vendrillon/crypto/password.h"

#include <openssl/crypto.h>

#include "Vendrillon/messages.h"
#include "Vendrillon/errors.h"

namespace vendrillon::crypto {
namespace {

[[noreturn]] void notUnicode()
{
    throw CipherError(CipherError::Kind::badArgument, messages::passwordNotUnicode);
}

bool isContinuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `text[at]` and advances `at` past it. The ranges
// of the second byte exclude overlong forms, surrogates and values above
// U+10FFFF (Unicode's table of well-formed UTF-8).
char32_t decodeOne(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        notUnicode();
    }
    if (text.size() - at < length)
        notUnicode();
    if (byte(at + 1) < low || byte(at + 1) > high)
        notUnicode();
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(at + i)))
            notUnicode();
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return value;
}

void appendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

EncodedPassword::EncodedPassword(std::string_view utf8)
{
    // Two UTF-16 bytes per UTF-8 byte at most: reserving up front means no
    // reallocation leaves an unwiped copy behind.
    utf16le_.reserve(2 * utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++codePoints_) {
        const char32_t value = decodeOne(utf8, at);
        if (value < 0x10000) {
            appendUnit(utf16le_, value);
        } else {
            const std::uint32_t offset = value - 0x10000;
            appendUnit(utf16le_, 0xD800 + (offset >> 10));
            appendUnit(utf16le_, 0xDC00 + (offset & 0x3FF));
        }
    }
}

EncodedPassword::~EncodedPassword()
{
    OPENSSL_cleanse(utf16le_.data(), utf16le_.capacity());
}

}  // namespace vendrillon::crypto
