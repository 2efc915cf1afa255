// SHA-256 and HMAC-SHA256 over the kernel's compression function, written so
// that the stitched loops can compress whole blocks into the inner hash
// themselves whenever it stands at a block boundary.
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

class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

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

class HmacSha256 {
public:
    HmacSha256(const std::uint8_t* key, std::size_t keySize);
    Sha256& inner() noexcept { return inner_; }
    void finish(std::uint8_t* tag);

private:
    Sha256 inner_;
    Sha256 outer_;
};

}  // namespace vendrillon::stitched
