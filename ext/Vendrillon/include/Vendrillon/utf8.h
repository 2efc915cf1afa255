// Strict UTF-8, the one reading of it: the engine encodes passwords with it
// and the command-line tool reads password files with it, so both refuse
// exactly the same bytes and count characters the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vendrillon::utf8 {

// The most bytes one character takes.
inline constexpr std::size_t maxCharacterBytes = 4;

// Out of the range of code points, so neither can be mistaken for one.
inline constexpr char32_t endOfText = 0x110000;
inline constexpr char32_t notText = 0x110001;

constexpr bool isContinuation(std::uint8_t byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// The characters of well-formed text, one for each byte that starts one.
inline std::size_t characterCount(std::string_view text) noexcept
{
    std::size_t count = 0;
    for (const char byte : text)
        count += !isContinuation(static_cast<std::uint8_t>(byte));
    return count;
}

// The next character of the bytes that `nextByte` hands out one at a time
// (a std::optional<std::uint8_t>, nothing at their end): its code point,
// endOfText when the bytes end before a character begins, or notText for a
// sequence that is not well-formed. The ranges of the second byte exclude
// overlong forms, surrogates and values above U+10FFFF (Unicode's table of
// well-formed byte sequences).
template <typename NextByte>
char32_t decodeNext(NextByte&& nextByte)
{
    const std::optional<std::uint8_t> lead = nextByte();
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
        const std::optional<std::uint8_t> continuation = nextByte();
        const std::uint8_t min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
        if (!continuation || *continuation < min || *continuation > max)
            return notText;
        value = value << 6 | (*continuation & 0x3F);
    }
    return value;
}

// The character at `text[at]`, moving `at` past what it read.
inline char32_t decodeAt(std::string_view text, std::size_t& at)
{
    return decodeNext([&text, &at]() -> std::optional<std::uint8_t> {
        if (at == text.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(text[at++]);
    });
}

}  // namespace vendrillon::utf8
