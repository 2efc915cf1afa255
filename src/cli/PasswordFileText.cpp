#include "cli/PasswordFileText.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>

#include "cli/PasswordIntake.h"

namespace tandemvale::cli {

namespace {

// Out of the range of code points, so they cannot be mistaken for one.
constexpr char32_t endOfText = 0x110000;
constexpr char32_t notText = 0x110001;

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

// Well-formed UTF-8 only: the second byte's range excludes overlong forms,
// surrogates and values above U+10FFFF (Unicode's table of well-formed
// byte sequences).
char32_t nextUtf8(PasswordBytes& bytes)
{
    const std::optional<std::uint8_t> lead = bytes.next();
    if (!lead)
        return endOfText;
    if (*lead < 0x80)
        return *lead;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (*lead >= 0xC2 && *lead <= 0xDF) {
        length = 2;
    } else if (*lead >= 0xE0 && *lead <= 0xEF) {
        length = 3;
        low = *lead == 0xE0 ? 0xA0 : low;
        high = *lead == 0xED ? 0x9F : high;
    } else if (*lead >= 0xF0 && *lead <= 0xF4) {
        length = 4;
        low = *lead == 0xF0 ? 0x90 : low;
        high = *lead == 0xF4 ? 0x8F : high;
    } else {
        return notText;
    }
    char32_t value = *lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const std::optional<std::uint8_t> continuation = bytes.next();
        const std::uint8_t min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
        if (!continuation || *continuation < min || *continuation > max)
            return notText;
        value = value << 6 | (*continuation & 0x3F);
    }
    return value;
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
