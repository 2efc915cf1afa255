// The AES Crypt v2 layout: its constants, the header this engine writes, and
// the reading of any writer's header up to the key block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/crypto/ReadAhead.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

namespace vendrillon::format {

inline constexpr std::array<std::uint8_t, 3> magic{'A', 'E', 'S'};
inline constexpr std::uint8_t formatVersion = 2;
inline constexpr std::string_view createdByIdentifier = "CREATED_BY";
// Not the product version (that is TANDEMVALE_VERSION in the generated
// version.h) and it must not follow it: the known-answer vectors fix these
// bytes in every file written, so stored files, their checks and other
// readers expect exactly this value. Leave it when the product version moves.
inline constexpr std::string_view createdByValue = "Orvelle Tandemvale 2.0.5";
inline constexpr std::size_t containerExtensionSize = 128;

inline constexpr std::size_t keyBlockSize = crypto::aesIvSize + crypto::aesKeySize;  // 48
inline constexpr std::size_t hmacSize = crypto::sha256Size;                          // 32
inline constexpr std::size_t trailerSize = 1 + hmacSize;  // final-size byte, data HMAC
// Magic, version, reserved byte, end of extensions, outer IV, key block and
// its HMAC, final-size byte, data HMAC: the shortest file a reader accepts.
inline constexpr std::size_t minimumFileSize =
    3 + 1 + 1 + 2 + crypto::aesIvSize + keyBlockSize + hmacSize + trailerSize;
static_assert(minimumFileSize == 136);

// Everything this engine writes before the ciphertext.
inline constexpr std::size_t writerHeaderSize = 3 + 1 + 1 + 2 + createdByIdentifier.size() + 1
                                                + createdByValue.size() + 2 + containerExtensionSize + 2
                                                + crypto::aesIvSize + keyBlockSize + hmacSize;
static_assert(writerHeaderSize == 270);

using KeyBlock = crypto::Secret<keyBlockSize>;
using WriterHeader = std::array<std::uint8_t, writerHeaderSize>;

WriterHeader writerHeader(const crypto::OuterIv& outerIv, const std::uint8_t* keyBlock,
                          const std::uint8_t* keyBlockHmac);

// Reads magic, version, reserved byte and extensions, then the outer IV.
// Throws CipherError with the reader's messages.
crypto::OuterIv readPreamble(crypto::ReadAhead& in, std::uint64_t inputLength);

// Reads the key block and its stored HMAC. Throws CipherError.
struct StoredKeyBlock {
    KeyBlock keyBlock;
    crypto::Secret<hmacSize> hmac;
};
StoredKeyBlock readKeyBlock(crypto::ReadAhead& in);

}  // namespace vendrillon::format
