// SHA-256 and HMAC-SHA256 on the kernel's compression function: the
// buffering of partial blocks, the padding, and the inner and outer hash.
#include "Vendrillon/stitched/hmac.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

namespace vendrillon::stitched {
namespace {

constexpr ShaState initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Writes the low `bytes` bytes of value, most significant first: with bytes 4, 0x01020304 becomes
// 01 02 03 04.
void storeBigEndian(std::uint64_t value, std::uint8_t* out, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

ShaNiSha256::ShaNiSha256()
{
    std::memcpy(state_, initialState, sizeof state_);
}

ShaNiSha256::~ShaNiSha256()
{
    OPENSSL_cleanse(state_, sizeof state_);
    OPENSSL_cleanse(buffer_, sizeof buffer_);
}

void ShaNiSha256::update(const std::uint8_t* data, std::size_t n)
{
    if (n == 0)
        return;
    // Counts every byte taken, buffered ones too, so finish can append the whole message length;
    // blocks compressed by other callers are added through countCompressed.
    length_ += n;
    if (pending_ > 0) {
        // fillBlock advances data and shrinks n past what it took; if the buffer is still not
        // whole, all the input went into it and nothing is left to compress.
        if (!fillBlock(buffer_, pending_, shaBlock, data, n))
            return;
        sha256Compress(state_, buffer_, 1);
        pending_ = 0;
    }
    const std::size_t blocks = n / shaBlock;
    sha256Compress(state_, data, blocks);
    // With nothing pending and n 150, two blocks are compressed and 22 bytes wait in buffer_.
    pending_ = n - blocks * shaBlock;
    if (pending_ > 0)
        std::memcpy(buffer_, data + blocks * shaBlock, pending_);
}

// A 1 bit, zeros up to 8 bytes before a block's end, the length in bits.
void ShaNiSha256::finish(std::uint8_t* digest)
{
    const std::uint64_t bits = length_ * 8;
    buffer_[pending_++] = 0x80;
    // The 0x80 must leave 8 bytes for the length; if it does not, the padding needs a second
    // block: with pending_ 56, it becomes 57, above 56, so two blocks are compressed.
    if (pending_ > shaBlock - 8) {
        std::memset(buffer_ + pending_, 0, shaBlock - pending_);
        sha256Compress(state_, buffer_, 1);
        pending_ = 0;
    }
    std::memset(buffer_ + pending_, 0, shaBlock - 8 - pending_);
    storeBigEndian(bits, buffer_ + shaBlock - 8, 8);
    sha256Compress(state_, buffer_, 1);
    pending_ = 0;
    for (std::size_t i = 0; i < 8; ++i)
        storeBigEndian(state_[i], digest + 4 * i, 4);
}

ShaNiHmacSha256::ShaNiHmacSha256(const std::uint8_t* key, std::size_t keySize)
{
    // Keys longer than a block are hashed first; the format's keys are 32 bytes.
    std::uint8_t block[shaBlock] = {};
    if (keySize > shaBlock) {
        ShaNiSha256 keyHash;
        keyHash.update(key, keySize);
        keyHash.finish(block);
    } else {
        std::memcpy(block, key, keySize);
    }
    std::uint8_t pad[shaBlock];
    for (std::size_t i = 0; i < shaBlock; ++i)
        pad[i] = block[i] ^ 0x36;
    // Each hash first compresses its whole padded key block, so inner_ stands at a block boundary
    // before any data arrives.
    inner_.update(pad, shaBlock);
    for (std::size_t i = 0; i < shaBlock; ++i)
        pad[i] = block[i] ^ 0x5c;
    outer_.update(pad, shaBlock);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(block, sizeof block);
}

void ShaNiHmacSha256::finish(std::uint8_t* tag)
{
    std::uint8_t innerDigest[digestSize];
    inner_.finish(innerDigest);
    // The outer hash takes the inner digest right after its own key block.
    outer_.update(innerDigest, digestSize);
    outer_.finish(tag);
    OPENSSL_cleanse(innerDigest, sizeof innerDigest);
}

}  // namespace vendrillon::stitched
