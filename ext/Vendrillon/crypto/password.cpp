// The one strict decoding of a password: UTF-8 in, its UTF-16LE form and
// its count of code points out. The UTF-16LE bytes are wiped when the
// password goes.
#include "Vendrillon/crypto/password.h"

#include <openssl/crypto.h>

#include "Vendrillon/messages.h"
#include "Vendrillon/errors.h"
#include "Vendrillon/utf8.h"

namespace vendrillon::crypto {
namespace {

[[noreturn]] void notUnicode()
{
    throw CipherError(CipherError::Kind::badArgument, messages::passwordNotUnicode);
}

void appendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

EncodedPassword::EncodedPassword(std::string_view text)
{
    // Two UTF-16 bytes per UTF-8 byte at most: reserving up front means no
    // reallocation leaves an unwiped copy behind.
    utf16le_.reserve(2 * text.size());
    for (std::size_t at = 0; at < text.size(); ++codePoints_) {
        const char32_t value = utf8::decodeAt(text, at);
        if (value == utf8::notText)
            notUnicode();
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
