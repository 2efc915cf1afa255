// The AES Crypt layouts, versions 0 to 3: what they share, where they differ,
// the headers this engine writes, and the reading of any writer's header up
// to the key block. The reader and the writers take every version-dependent
// decision from a Layout, so no version has code of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/io/readahead.h"

namespace vendrillon {
struct FileInfo;
}

namespace vendrillon::format {

inline constexpr std::array<std::uint8_t, 3> magic{'A', 'E', 'S'};
inline constexpr std::string_view createdByIdentifier = "CREATED_BY";
// The value both writers put in their CREATED_BY extension. Not the product
// version (that is TANDEMVALE_VERSION in the generated version.h) and it must
// not follow it: the known-answer vectors fix these bytes in every file
// written, so stored files, their checks and other readers expect exactly
// this value. Leave it when the product version moves.
inline constexpr std::string_view createdByValue = "Orvelle Tandemvale 2.0.5";
inline constexpr std::size_t containerExtensionSize = 128;

inline constexpr std::size_t keyBlockSize = crypto::aesIvSize + crypto::aesKeySize;  // 48
inline constexpr std::size_t hmacSize = crypto::sha256Size;                          // 32

// How the last block's plaintext length is known.
enum class LastBlock {
    finalSizeInHeader,   // version 0: byte 4 holds the length modulo 16
    finalSizeInTrailer,  // versions 1 and 2: a byte between ciphertext and data HMAC
    pkcs7,               // version 3: the padding says it, and is checked
};

// Whether the header carries extensions.
enum class Extensions { none, present };
// How the password becomes a key: stretch (8192 rounds of SHA-256), or
// PBKDF2-HMAC-SHA512 with an iteration count that the header holds.
enum class KeyDerivation { stretch, pbkdf2 };
// Without a key block, the password key encrypts the data itself; with one,
// its HMAC covers the key block, and in version 3 the version byte too.
enum class KeyBlockKind { none, hmacOfKeyBlock, hmacOfKeyBlockAndVersion };

struct Layout {
    std::uint8_t version;
    Extensions extensions;
    KeyDerivation keyDerivation;
    KeyBlockKind keyBlock;
    LastBlock lastBlock;

    constexpr bool hasExtensions() const { return extensions == Extensions::present; }
    constexpr bool hasIterationCount() const { return keyDerivation == KeyDerivation::pbkdf2; }
    constexpr bool hasKeyBlock() const { return keyBlock != KeyBlockKind::none; }
    constexpr bool keyBlockHmacCoversVersion() const
    {
        return keyBlock == KeyBlockKind::hmacOfKeyBlockAndVersion;
    }

    // What follows the ciphertext: the final-size byte, if any, and the data HMAC.
    constexpr std::size_t trailerSize() const
    {
        return (lastBlock == LastBlock::finalSizeInTrailer ? 1 : 0) + hmacSize;
    }
    // The shortest file of this version: no extensions and the least ciphertext.
    constexpr std::size_t minimumSize() const
    {
        return 3 + 1 + 1 + (hasExtensions() ? 2 : 0) + (hasIterationCount() ? 4 : 0) + crypto::aesIvSize
               + (hasKeyBlock() ? keyBlockSize + hmacSize : 0)
               + (lastBlock == LastBlock::pkcs7 ? crypto::aesBlockSize : 0) + trailerSize();
    }
};

inline constexpr Layout layouts[] = {
    {0, Extensions::none, KeyDerivation::stretch, KeyBlockKind::none, LastBlock::finalSizeInHeader},
    {1, Extensions::none, KeyDerivation::stretch, KeyBlockKind::hmacOfKeyBlock,
     LastBlock::finalSizeInTrailer},
    {2, Extensions::present, KeyDerivation::stretch, KeyBlockKind::hmacOfKeyBlock,
     LastBlock::finalSizeInTrailer},
    {3, Extensions::present, KeyDerivation::pbkdf2, KeyBlockKind::hmacOfKeyBlockAndVersion, LastBlock::pkcs7},
};
inline constexpr const Layout& version2 = layouts[2];
inline constexpr const Layout& version3 = layouts[3];
static_assert(layouts[0].minimumSize() == 53 && layouts[1].minimumSize() == 134
              && version2.minimumSize() == 136 && version3.minimumSize() == 155);

// Which versions a reader takes, and how it refuses the others.
struct Acceptance {
    std::uint8_t firstVersion;
    std::uint8_t lastVersion;
    const char* otherVersionMessage;
    CipherError::Kind otherVersionKind;
    // Shorter inputs are refused as soon as the magic has been read.
    constexpr std::size_t minimumSize() const
    {
        std::size_t shortest = layouts[firstVersion].minimumSize();
        for (std::uint8_t v = firstVersion; v <= lastVersion; ++v)
            shortest = std::min(shortest, layouts[v].minimumSize());
        return shortest;
    }
};
// decryptStream's contract: version 2 alone.
inline constexpr Acceptance onlyVersion2{2, 2, messages::wrongVersion, CipherError::Kind::unsupportedVersion};
inline constexpr Acceptance everyVersion{0, 3, messages::unknownVersion, CipherError::Kind::unknownVersion};

using KeyBlock = crypto::Secret<keyBlockSize>;

// Everything a writer of `layout` (2 or 3) puts before the ciphertext.
std::vector<std::uint8_t> writerHeader(const Layout& layout, std::string_view createdBy,
                                       std::uint32_t iterations, const crypto::OuterIv& outerIv,
                                       const KeyBlock& keyBlock, const std::uint8_t* keyBlockHmac);

// The fields in front of the key block.
struct Header {
    const Layout* layout = nullptr;
    std::uint8_t sizeByte = 0;  // version 0's final-size byte; reserved in the others
    std::uint32_t iterations = 0;
    crypto::OuterIv outerIv{};
};

// How many bytes of the last block are plaintext, from the final-size byte
// of versions 0 to 2 (0 means all sixteen).
inline constexpr std::size_t keptOfLastBlock(std::uint8_t finalSize)
{
    const std::size_t kept = finalSize % crypto::aesBlockSize;
    return kept == 0 ? crypto::aesBlockSize : kept;
}

// Reads magic, version, byte 4, the extensions, the iteration count and the
// outer IV, refusing what `accepts` refuses and inputs shorter than their
// version's minimum. `inputLength` may be unknownLength; the reader then
// looks ahead to tell (it needs a lookahead of lookaheadForHeader). Collects
// what FileInfo keeps of the extensions, and their count, into `info` if it
// is given. Throws CipherError.
inline constexpr std::size_t lookaheadForHeader = version3.minimumSize();
Header readHeader(io::ReadAhead& in, std::uint64_t inputLength, const Acceptance& accepts,
                  FileInfo* info = nullptr);

// Whether the input holds fewer than `n` bytes in all (n at most a chunk and
// the lookahead past the position); looks ahead if the length is unknown.
bool inputShorterThan(io::ReadAhead& in, std::uint64_t inputLength, std::uint64_t n);

// The password key of `layout`: stretch, or PBKDF2 with the header's count.
crypto::PasswordKey passwordKey(const Header& header, const crypto::EncodedPassword& password,
                                std::string_view utf8Password);

// The key-block HMAC as `layout` computes it.
crypto::Secret<hmacSize> keyBlockHmac(const Layout& layout, const crypto::PasswordKey& passwordKey,
                                      const KeyBlock& keyBlock);

// Reads the key block and its stored HMAC. Throws CipherError.
struct StoredKeyBlock {
    KeyBlock keyBlock;
    crypto::Secret<hmacSize> hmac;
};
StoredKeyBlock readKeyBlock(io::ReadAhead& in);

}  // namespace vendrillon::format
