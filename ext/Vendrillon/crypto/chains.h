// The format's encrypt-then-MAC on the data: AES-256-CBC with HMAC-SHA256
// of the ciphertext, keyed with the same 32 bytes. A chain runs on the
// stitched AES-NI + SHA-NI kernel when the build has it and the CPU supports
// it, and otherwise on OpenSSL's cipher and MAC one after the other. Both
// paths write the same bytes and give the same tag however the input is
// split across calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Vendrillon/crypto/direction.h"
#include "Vendrillon/crypto/openssl.h"

namespace vendrillon::stitched {
class Chain;
}

namespace vendrillon::crypto {

enum class CipherPath { stitched, evp };

// Built in, and the CPU has the instructions.
bool stitchedAvailable() noexcept;
// The path that chains take unless told otherwise.
CipherPath defaultCipherPath() noexcept;
// Test seam: chains made afterwards take the EVP path even where the kernel
// could run, so that the fallback stays tested on machines that have it.
void forceEvpPath(bool force) noexcept;

class MacChain {
public:
    MacChain(const MacChain&) = delete;
    MacChain& operator=(const MacChain&) = delete;
    ~MacChain();

    // Any length in, whole blocks out, as AesCbc::update: `out` needs room
    // for n + 15, and may equal `in` when every call feeds whole blocks.
    std::size_t update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // Ends the chain; fails if a partial block is left over.
    void finish();
    // The HMAC of all ciphertext, once finish() has run.
    const Secret<sha256Size>& tag() const noexcept { return tag_; }
    CipherPath path() const noexcept { return stitched_ ? CipherPath::stitched : CipherPath::evp; }
    // On the EVP path, its cipher and its MAC, for a caller that runs them on
    // threads of their own (the pipeline); null on the stitched path.
    AesCbc* evpCipher() noexcept;
    HmacSha256* evpMac() noexcept;

protected:
    MacChain(Direction direction, const std::uint8_t* key, const std::uint8_t* iv, CipherPath path);

private:
    struct Evp;
    std::size_t updateEvp(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

    Direction direction_;
    std::unique_ptr<Evp> evp_;
    std::unique_ptr<stitched::Chain> stitched_;
    Secret<sha256Size> tag_;
};

// Encrypts, then authenticates the ciphertext it wrote.
class SealingChain : public MacChain {
public:
    SealingChain(const std::uint8_t* key, const std::uint8_t* iv, CipherPath path = defaultCipherPath())
        : MacChain(Direction::encrypt, key, iv, path)
    { }
};

// Authenticates the ciphertext it reads, and decrypts it.
class OpeningChain : public MacChain {
public:
    OpeningChain(const std::uint8_t* key, const std::uint8_t* iv, CipherPath path = defaultCipherPath())
        : MacChain(Direction::decrypt, key, iv, path)
    { }
};

}  // namespace vendrillon::crypto
