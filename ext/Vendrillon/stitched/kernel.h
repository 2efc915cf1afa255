// AES-256-CBC and SHA-256 on the x86-64 AES and SHA instructions, and the two
// loops that run them side by side. The format authenticates the ciphertext,
// so the MAC can work on blocks the cipher has just produced (or is about to
// consume): CBC encryption waits on each block's latency and leaves the SHA
// units idle, and interleaving the two hides most of one behind the other.
//
// Only hardware instructions touch keys and data (no lookup tables). This
// header is free of intrinsics: only kernel.cpp is compiled for the
// instructions, function by function, so the rest of the build stays
// generic x86-64. Nothing here may run unless supported() says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vendrillon::stitched {

inline constexpr std::size_t aesBlock = 16;
inline constexpr std::size_t shaBlock = 64;
inline constexpr std::size_t aes256KeySize = 32;
inline constexpr std::size_t aes256Rounds = 14;
// The encrypting loop works on one SHA-256 block of ciphertext at a time,
// the decrypting loop on eight AES blocks, which are two SHA-256 blocks.
inline constexpr std::size_t sealGroup = shaBlock;
inline constexpr std::size_t openGroup = 8 * aesBlock;

// The CPU has AES-NI, SHA-NI, SSSE3 and SSE4.1 (the operating system always
// saves the SSE registers on x86-64). Asked once, then remembered.
bool supported() noexcept;

// The 15 round keys of AES-256, in one direction. Wiped on destruction.
struct RoundKeys {
    alignas(16) std::uint8_t bytes[(aes256Rounds + 1) * aesBlock];
    RoundKeys() = default;
    RoundKeys(const RoundKeys&) = delete;
    RoundKeys& operator=(const RoundKeys&) = delete;
    ~RoundKeys();
};

// The eight working words of SHA-256, A to H.
using ShaState = std::uint32_t[8];

void expandEncryptionKeys(const std::uint8_t* key, RoundKeys& encryption) noexcept;
// The equivalent inverse cipher's keys, from the encryption keys.
void deriveDecryptionKeys(const RoundKeys& encryption, RoundKeys& decryption) noexcept;

// CBC over whole blocks; `chain` holds the IV on entry and the last
// ciphertext block on return. `out` may equal `in`.
void cbcEncrypt(const RoundKeys& keys, std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks) noexcept;
void cbcDecrypt(const RoundKeys& keys, std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                std::size_t blocks) noexcept;

// SHA-256's compression function over `blocks` 64-byte blocks.
void sha256Compress(ShaState state, const std::uint8_t* data, std::size_t blocks) noexcept;

// CBC-encrypts `groups` × 64 bytes and compresses the ciphertext into
// `state`. `out` may equal `in`.
void sealGroups(const RoundKeys& keys, std::uint8_t* chain, ShaState state, const std::uint8_t* in,
                std::uint8_t* out, std::size_t groups) noexcept;
// Compresses `groups` × 128 bytes of ciphertext into `state` and
// CBC-decrypts them. `out` may equal `in`.
void openGroups(const RoundKeys& keys, std::uint8_t* chain, ShaState state, const std::uint8_t* in,
                std::uint8_t* out, std::size_t groups) noexcept;

}  // namespace vendrillon::stitched
