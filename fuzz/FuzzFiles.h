// Files of every version made from a plaintext with fixed draws, for the
// fuzz targets that need a valid file to damage and for the seed maker.
// Versions 2 and 3 come from the engine's writers; version 1 is version 2
// without its extension area, and version 0, which the engine does not
// write, is built from the engine's primitives as the format describes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FixedDraws.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

namespace fuzzfiles {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* password = "fuzz";
// Where the engine's version 2 header ends its extensions (the end mark,
// 00 00, follows), and where its ciphertext starts.
constexpr std::size_t version2ExtensionsEnd = 172;
constexpr std::size_t version2CiphertextAt = version2ExtensionsEnd + 2 + 16 + 48 + 32;

// Version 1 is version 2 without the extension area.
inline Bytes asVersion1(const Bytes& version2)
{
    Bytes file{'A', 'E', 'S', 1, 0};
    file.insert(file.end(), version2.begin() + version2ExtensionsEnd + 2, version2.end());
    return file;
}

// Version 0 has no key block: the password key encrypts and authenticates
// the data itself, and byte 4 holds the length modulo 16.
inline Bytes encryptVersion0(const Bytes& plain)
{
    namespace crypto = vendrillon::crypto;
    crypto::OuterIv iv{};
    FixedDraws draws;
    draws.fill(iv.data(), iv.size());
    const crypto::PasswordKey key = crypto::stretch(std::string_view(password), iv);
    Bytes padded = plain;
    const std::size_t partial = plain.size() % 16;
    if (partial != 0)
        padded.insert(padded.end(), 16 - partial, static_cast<std::uint8_t>(16 - partial));
    Bytes ciphertext(padded.size());
    crypto::AesCbc cipher(crypto::Direction::encrypt, key.data(), iv.data());
    cipher.update(padded.data(), padded.size(), ciphertext.data());
    crypto::HmacSha256 mac(key.data(), key.size());
    mac.update(ciphertext.data(), ciphertext.size());
    const auto tag = mac.finish();
    Bytes file{'A', 'E', 'S', 0, static_cast<std::uint8_t>(partial)};
    file.insert(file.end(), iv.begin(), iv.end());
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    file.insert(file.end(), tag.bytes().begin(), tag.bytes().end());
    return file;
}

// A file of `version` (0 to 3) holding `plain`, and where its ciphertext
// starts and its trailer (final-size byte and data HMAC) begins.
struct MadeFile {
    Bytes bytes;
    std::size_t ciphertextAt;
    std::size_t trailerAt;
};

inline MadeFile fileOf(unsigned version, const Bytes& plain)
{
    switch (version) {
    case 0: {
        Bytes file = encryptVersion0(plain);
        return {file, 21, file.size() - 32};
    }
    case 1: {
        Bytes file = asVersion1(encryptWithFixedDraws(plain, password, 16, false));
        return {file, 5 + 16 + 48 + 32, file.size() - 33};
    }
    case 2: {
        Bytes file = encryptWithFixedDraws(plain, password, 16, false);
        return {file, version2CiphertextAt, file.size() - 33};
    }
    default: {
        // CREATED_BY and its value, then the count; no container extension.
        Bytes file = encryptWithFixedDraws(plain, password, 16, true);
        return {file, 5 + 2 + 35 + 2 + 4 + 16 + 48 + 32, file.size() - 32};
    }
    }
}

// The chunk sizes the engine takes, from a byte: every size of whole blocks
// up to 255 blocks (the small ones are where the held-back end of a stream
// outgrows a chunk), and the default.
inline std::size_t chunkSizeOf(std::uint8_t choice)
{
    return choice == 0xFF ? vendrillon::bufferSize : (std::size_t{choice} + 1) * vendrillon::AESBlockSize;
}

}  // namespace fuzzfiles
