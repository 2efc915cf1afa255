// Passwords arrive as UTF-8 text; the key derivation wants UTF-16LE and the
// length limit counts code points. Both come from one strict decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vendrillon::crypto {

class EncodedPassword {
public:
    // Throws CipherError if `utf8` is not well-formed UTF-8 (overlong forms,
    // encoded surrogates and values above U+10FFFF included).
    explicit EncodedPassword(std::string_view utf8);
    EncodedPassword(const EncodedPassword&) = delete;
    EncodedPassword& operator=(const EncodedPassword&) = delete;
    // Moving hands the buffer over whole: no copy is left to wipe.
    EncodedPassword(EncodedPassword&&) noexcept = default;
    EncodedPassword& operator=(EncodedPassword&&) noexcept = default;
    ~EncodedPassword();

    // UTF-16LE, a character outside the Basic Multilingual Plane as its
    // surrogate pair; no byte-order mark, no terminator.
    const std::vector<std::uint8_t>& utf16le() const noexcept { return utf16le_; }
    std::size_t codePoints() const noexcept { return codePoints_; }

private:
    std::vector<std::uint8_t> utf16le_;
    std::size_t codePoints_ = 0;
};

}  // namespace vendrillon::crypto
