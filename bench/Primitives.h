// What the engine is measured against: OpenSSL's raw rates on 64 KiB blocks,
// the data path's chains alone, and the key derivations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/crypto/openssl.h"

namespace tandemvale::bench {

// AES-256-CBC in one direction over a 64 KiB block, again and again.
class RawCipher {
public:
    explicit RawCipher(bool encrypt);
    void run(std::size_t total);

private:
    std::vector<std::uint8_t> in_, out_;
    vendrillon::crypto::CipherPtr cipher_;
    vendrillon::crypto::CipherContextPtr context_;
};

// HMAC-SHA256 over `total` bytes in 64 KiB blocks.
void rawHmac(std::size_t total);

// CBC with the HMAC of the ciphertext, as the engine runs it on the data,
// over a buffer in RAM in 64 KiB pieces: what the stitched kernel does
// against what OpenSSL's cipher and MAC do one after the other.
void runChain(vendrillon::crypto::CipherPath path, bool sealing, const std::vector<std::uint8_t>& in);

constexpr int stretchRuns = 21;
// PBKDF2 at the default count takes a few hundred times longer: fewer runs.
constexpr int pbkdf2Runs = 5;

// Medians in milliseconds: version 2's stretch, version 3's PBKDF2 at the
// default count.
double kdfMilliseconds();
double kdf3Milliseconds();

}  // namespace tandemvale::bench
