#include "Vendrillon/crypto/ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace vendrillon::crypto {

ReadAhead::ReadAhead(ByteSource& source, std::size_t chunkSize, std::uint64_t limit)
    : source_(source), buffer_(chunkSize), limit_(limit) {}

bool ReadAhead::refill(std::size_t wanted) {
    if (sourceEnded_) return false;
    // Up to the limit, read whole chunks; past it (a malformed file whose
    // fields overrun its length) read only what is asked for.
    const std::size_t amount = fetched_ < limit_
        ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit_ - fetched_))
        : std::min(buffer_.size(), wanted);
    const std::size_t got = source_.read(buffer_.data(), amount);
    if (got == 0) {
        // A terminal or pipe may block again after its end: never ask twice.
        sourceEnded_ = true;
        return false;
    }
    begin_ = 0;
    end_ = got;
    fetched_ += got;
    return true;
}

ReadAhead::Piece ReadAhead::next(std::size_t maxSize) {
    if (begin_ == end_ && !refill(maxSize)) return {nullptr, 0};
    const std::size_t size = std::min(maxSize, end_ - begin_);
    const Piece piece{buffer_.data() + begin_, size};
    begin_ += size;
    position_ += size;
    return piece;
}

std::size_t ReadAhead::read(std::uint8_t* out, std::size_t n) {
    std::size_t copied = 0;
    while (copied < n) {
        const Piece piece = next(n - copied);
        if (piece.size == 0) break;
        std::memcpy(out + copied, piece.data, piece.size);
        copied += piece.size;
    }
    return copied;
}

void ReadAhead::skip(std::uint64_t n) {
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size()));
        const Piece piece = next(want);
        if (piece.size == 0) return;
        n -= piece.size;
    }
}

}  // namespace vendrillon::crypto
