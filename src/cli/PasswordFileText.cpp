// The reading of a password file's text: its encoding from the byte-order
// mark, its first line only, checked as text and kept in a SecretString.
#include "cli/PasswordFileText.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <optional>

#include "Vendrillon/utf8.h"
#include "cli/PasswordBuffer.h"

namespace tandemvale::cli {

namespace {

using vendrillon::utf8::endOfText;
using vendrillon::utf8::notText;

struct ByteOrderMark {
    std::array<std::uint8_t, 3> bytes;
    std::size_t size;
    TextEncoding encoding;
};

constexpr ByteOrderMark byteOrderMarks[] = {
    {{0xEF, 0xBB, 0xBF}, 3, TextEncoding::utf8},
    {{0xFF, 0xFE}, 2, TextEncoding::utf16LittleEndian},
    {{0xFE, 0xFF}, 2, TextEncoding::utf16BigEndian},
};

// The file's bytes one at a time, after its byte-order mark. Telling a mark
// from text takes up to three bytes of look-ahead; when they turn out to be
// text they are handed out again before the rest.
class PasswordBytes {
public:
    explicit PasswordBytes(std::istream& in)
        : in_(in)
    {
        for (const ByteOrderMark& mark : byteOrderMarks) {
            while (held_ < mark.size && in_.peek() == mark.bytes[held_])
                heldBytes_[held_++] = static_cast<std::uint8_t>(in_.get());
            if (held_ == mark.size) {
                encoding_ = mark.encoding;
                held_ = 0;
                return;
            }
            if (held_ > 0)
                return;  // no two marks share a first byte
        }
    }
    ~PasswordBytes() { OPENSSL_cleanse(heldBytes_.data(), heldBytes_.size()); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;

    TextEncoding encoding() const noexcept { return encoding_; }

    // A byte, or nothing at the end of the file.
    std::optional<std::uint8_t> next()
    {
        if (handedOut_ < held_)
            return heldBytes_[handedOut_++];
        char c = 0;
        if (!in_.get(c))
            return std::nullopt;
        return static_cast<std::uint8_t>(c);
    }

private:
    std::istream& in_;
    TextEncoding encoding_ = TextEncoding::utf8;
    std::array<std::uint8_t, 3> heldBytes_{};
    std::size_t held_ = 0;
    std::size_t handedOut_ = 0;
};

char32_t nextUtf8(PasswordBytes& bytes)
{
    return vendrillon::utf8::decodeNext([&bytes] { return bytes.next(); });
}

// A 16-bit unit, `endOfText` at a clean end, `notText` after half a unit.
char32_t nextUnit(PasswordBytes& bytes, bool bigEndian)
{
    const std::optional<std::uint8_t> first = bytes.next();
    if (!first)
        return endOfText;
    const std::optional<std::uint8_t> second = bytes.next();
    if (!second)
        return notText;
    return bigEndian ? char32_t(*first) << 8 | *second : char32_t(*second) << 8 | *first;
}

bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A surrogate must come as a high one followed by a low one.
char32_t nextUtf16(PasswordBytes& bytes, bool bigEndian)
{
    const char32_t unit = nextUnit(bytes, bigEndian);
    if (isLowSurrogate(unit))
        return notText;
    if (!isHighSurrogate(unit))
        return unit;
    const char32_t low = nextUnit(bytes, bigEndian);
    if (!isLowSurrogate(low))
        return notText;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

char32_t nextCharacter(PasswordBytes& bytes)
{
    switch (bytes.encoding()) {
    case TextEncoding::utf16LittleEndian:
        return nextUtf16(bytes, false);
    case TextEncoding::utf16BigEndian:
        return nextUtf16(bytes, true);
    case TextEncoding::utf8:
        break;
    }
    return nextUtf8(bytes);
}

bool endsThePassword(char32_t character)
{
    return character == endOfText || character == '\r' || character == '\n' || character == '\0';
}

}  // namespace

const char* nameOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf16LittleEndian:
        return "UTF-16 (little-endian)";
    case TextEncoding::utf16BigEndian:
        return "UTF-16 (big-endian)";
    case TextEncoding::utf8:
        break;
    }
    return "UTF-8";
}

PasswordFileReading readPasswordFile(std::istream& in, vendrillon::SecretString& password)
{
    PasswordBytes bytes(in);
    PasswordFileReading reading;
    reading.encoding = bytes.encoding();
    while (password.size() <= maxPasswordBytes) {
        const char32_t character = nextCharacter(bytes);
        if (endsThePassword(character))
            break;
        if (character == notText) {
            reading.validText = false;
            break;
        }
        password.appendUtf8(character);
    }
    return reading;
}

}  // namespace tandemvale::cli
