// SHA-256 and HMAC-SHA256 over the kernel's compression function, written so
// that the stitched loops can compress whole blocks into the inner hash
// themselves whenever it stands at a block boundary. Named for the SHA-NI
// instructions they run on, apart from crypto::Sha256 and crypto::HmacSha256,
// OpenSSL's, which the EVP path and the key derivation use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Vendrillon/stitched/kernel.h"

namespace vendrillon::stitched {

inline constexpr std::size_t digestSize = 32;

// Moves input into a partly filled block and advances past what it took;
// true once the block is whole.
inline bool fillBlock(std::uint8_t* block, std::size_t& filled, std::size_t blockSize,
                      const std::uint8_t*& in, std::size_t& n)
{
    const std::size_t take = std::min(n, blockSize - filled);
    if (take > 0)
        std::memcpy(block + filled, in, take);
    filled += take;
    in += take;
    n -= take;
    return filled == blockSize;
}

class ShaNiSha256 {
public:
    ShaNiSha256();
    ShaNiSha256(const ShaNiSha256&) = delete;
    ShaNiSha256& operator=(const ShaNiSha256&) = delete;
    ~ShaNiSha256();

    void update(const std::uint8_t* data, std::size_t n);
    void finish(std::uint8_t* digest);

    // For callers that compress whole blocks themselves: only between blocks,
    // and they report how many bytes they took in.
    bool atBlockBoundary() const noexcept { return pending_ == 0; }
    ShaState& state() noexcept { return state_; }
    void countCompressed(std::size_t n) noexcept { length_ += n; }

private:
    ShaState state_;
    std::uint8_t buffer_[shaBlock];
    std::size_t pending_ = 0;
    std::uint64_t length_ = 0;
};

class ShaNiHmacSha256 {
public:
    ShaNiHmacSha256(const std::uint8_t* key, std::size_t keySize);
    ShaNiSha256& inner() noexcept { return inner_; }
    void finish(std::uint8_t* tag);

private:
    ShaNiSha256 inner_;
    ShaNiSha256 outer_;
};

}  // namespace vendrillon::stitched
