// AES-256-CBC with HMAC-SHA256 of the ciphertext on the stitched kernel, in
// either direction: sealing encrypts and then authenticates what it wrote,
// opening authenticates what it reads and decrypts it. The MAC key is the
// cipher key, as everywhere in the format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vendrillon/stitched/hmac.h"
#include "Vendrillon/stitched/kernel.h"

namespace vendrillon::stitched {

// The kernel's own, so that it depends on nothing of the engine above it;
// the chains that choose it pass theirs on.
enum class Direction { encrypt, decrypt };

class Chain {
public:
    // `key` is 32 bytes, `iv` 16. Only when supported().
    Chain(Direction direction, const std::uint8_t* key, const std::uint8_t* iv);
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain();

    // Any length in, whole blocks out: a partial block waits for the next
    // call. Returns the bytes written to `out`, which needs room for n + 15;
    // `out` may equal `in` when every call feeds whole blocks.
    std::size_t update(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // Writes the 32-byte tag; false, and no tag, if a partial block is left.
    bool finish(std::uint8_t* tag);

private:
    void wholeBlocks(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    void seal(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    void open(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

    Direction direction_;
    RoundKeys keys_;
    ShaNiHmacSha256 mac_;
    alignas(16) std::uint8_t link_[aesBlock];  // the IV, then the last ciphertext block
    std::uint8_t carry_[aesBlock];             // a partial block of input
    std::size_t carried_ = 0;
};

}  // namespace vendrillon::stitched
