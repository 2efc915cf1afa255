// The decryptor's reader. The format is parsed in small fields and its tail
// is defined block by block; asking the source for each of those pieces would
// cost a call (a system call for files) per 16 bytes. This reader instead asks
// for whole chunks and hands the pieces out of its buffer, so every outcome is
// that of reading field by field, at the cost of a few large reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vendrillon/streams.h"

namespace vendrillon::crypto {

class ReadAhead {
public:
    // Reads ahead in pieces of `chunkSize` bytes, but never past `limit`
    // bytes of the source unless a caller asks for bytes beyond it.
    ReadAhead(ByteSource& source, std::size_t chunkSize, std::uint64_t limit);

    // Copies up to `n` bytes into `out`; fewer only at the source's end.
    std::size_t read(std::uint8_t* out, std::size_t n);

    // Drops up to `n` bytes.
    void skip(std::uint64_t n);

    // Hands out the next piece of at most `maxSize` bytes without copying;
    // its size is 0 only at the source's end. Valid until the next call.
    struct Piece {
        const std::uint8_t* data;
        std::size_t size;
    };
    Piece next(std::size_t maxSize);

    // Bytes handed out so far.
    std::uint64_t position() const noexcept { return position_; }

private:
    bool refill(std::size_t wanted);

    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t limit_;
    std::uint64_t fetched_ = 0;
    std::uint64_t position_ = 0;
    bool sourceEnded_ = false;
};

}  // namespace vendrillon::crypto
