// Owners for the OpenSSL objects the engine uses, and the three primitives
// it builds on: AES-256-CBC without padding, HMAC-SHA256 and SHA-256.
// Only the EVP interfaces of OpenSSL 3 that are not deprecated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "Vendrillon/crypto/direction.h"

namespace vendrillon::crypto {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const noexcept { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using CipherPtr = OpenSslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using CipherContextPtr = OpenSslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using DigestPtr = OpenSslPtr<EVP_MD, EVP_MD_free>;
using DigestContextPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using MacPtr = OpenSslPtr<EVP_MAC, EVP_MAC_free>;
using MacContextPtr = OpenSslPtr<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using KdfPtr = OpenSslPtr<EVP_KDF, EVP_KDF_free>;
using KdfContextPtr = OpenSslPtr<EVP_KDF_CTX, EVP_KDF_CTX_free>;

// Key material that is wiped when it goes out of scope.
template <std::size_t N>
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    ~Secret() { OPENSSL_cleanse(bytes_.data(), N); }

    std::uint8_t* data() noexcept { return bytes_.data(); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    static constexpr std::size_t size() noexcept { return N; }
    const std::array<std::uint8_t, N>& bytes() const noexcept { return bytes_; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

// A fixed-size working buffer that may hold plaintext; wiped when it goes.
class SecretBuffer {
public:
    explicit SecretBuffer(std::size_t size)
        : bytes_(size)
    { }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

    std::uint8_t* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// OpenSSL failing means a broken installation, not bad input; still a
// CipherError, so that callers that catch only engine rejections see it.
[[noreturn]] void libraryFailure(const char* what);

inline constexpr std::size_t aesKeySize = 32;
inline constexpr std::size_t aesIvSize = 16;
inline constexpr std::size_t aesBlockSize = 16;
inline constexpr std::size_t sha256Size = 32;

// The data HMAC and the data cipher read the same bytes. Handing both a few
// KiB at a time, rather than a whole chunk each, lets the second read come
// from the first-level cache: a few percent faster on large chunks.
inline constexpr std::size_t cacheStep = 16 * 1024;

// One AES-256-CBC chain with the cipher's own padding off: input of any
// length goes in, whole blocks come out, and the chain runs on across calls.
class AesCbc {
public:
    AesCbc(Direction direction, const std::uint8_t* key, const std::uint8_t* iv);

    // Returns the bytes written to `out`, which needs room for n + 15.
    // `out` may equal `in` when every call feeds whole blocks.
    std::size_t update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // Ends the chain; fails if a partial block is left over.
    void finish();

private:
    CipherPtr cipher_;
    CipherContextPtr context_;
};

// Incremental HMAC-SHA256.
class HmacSha256 {
public:
    HmacSha256(const std::uint8_t* key, std::size_t keySize);
    void update(const std::uint8_t* data, std::size_t n);
    Secret<sha256Size> finish();
    // The tag of what was fed so far followed by `n` bytes of `more`, while
    // this one goes on as it was: salvage asks at every block whether the
    // file might end there.
    Secret<sha256Size> tagWith(const std::uint8_t* more, std::size_t n) const;

private:
    MacPtr mac_;
    MacContextPtr context_;
};

// SHA-256 with one context reused for many independent digests.
class Sha256 {
public:
    Sha256();
    // `out` may overlap `data`: the digest is written after all of it is read.
    void digest(const std::uint8_t* data, std::size_t n, std::uint8_t* out);

private:
    DigestPtr digest_;
    DigestContextPtr context_;
};

// PBKDF2 with HMAC-SHA512 (EVP_KDF), writing `outSize` bytes. Any count from
// 1 and any password, the empty one included: the format, not NIST's lower
// bounds, decides what is valid.
void pbkdf2HmacSha512(const std::uint8_t* password, std::size_t passwordSize, const std::uint8_t* salt,
                      std::size_t saltSize, std::uint32_t iterations, std::uint8_t* out, std::size_t outSize);

}  // namespace vendrillon::crypto
