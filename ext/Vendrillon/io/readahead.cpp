// The read-ahead buffer: filled a chunk at a time, lent from where the
// source lends, and wiped when it goes, since the encryptor's holds
// plaintext.
#include "Vendrillon/io/readahead.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <openssl/crypto.h>

namespace vendrillon::io {

ReadAhead::ReadAhead(ByteSource& source, std::size_t chunkSize, std::uint64_t limit, std::size_t lookahead)
    : source_(source)
    , chunkSize_(chunkSize)
    , capacity_(chunkSize + lookahead)
    , limit_(limit)
    , sourceLends_(lookahead == 0)
{ }

ReadAhead::~ReadAhead()
{
    OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

bool ReadAhead::refill(std::size_t wanted)
{
    if (sourceEnded_)
        return false;
    if (buffer_.empty())
        buffer_.resize(capacity_);
    // Up to the limit, read whole chunks; past it (a malformed file whose
    // fields overrun its length) read only what is asked for.
    const std::size_t amount =
        fetched_ < limit_
            ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit_ - fetched_))
            : std::min(buffer_.size(), wanted);
    const std::size_t got = fetch(buffer_.data(), amount);
    begin_ = 0;
    end_ = got;
    return got > 0;
}

std::size_t ReadAhead::fetch(std::uint8_t* out, std::size_t amount)
{
    std::size_t got = 0;
    while (got < amount && !sourceEnded_) {
        const std::size_t piece = source_.read(out + got, amount - got);
        // A terminal or pipe may block again after its end: never ask twice.
        sourceEnded_ = piece == 0;
        got += piece;
    }
    fetched_ += got;
    return got;
}

ByteSpan ReadAhead::next(std::size_t maxSize)
{
    if (begin_ == end_ && sourceLends_) {
        if (const auto lent = source_.lend(maxSize)) {
            position_ += lent->size;
            return *lent;
        }
        sourceLends_ = false;
    }
    if (begin_ == end_ && !refill(maxSize))
        return {};
    const ByteSpan piece{buffer_.data() + begin_, std::min(maxSize, end_ - begin_)};
    begin_ += piece.size;
    position_ += piece.size;
    return piece;
}

std::size_t ReadAhead::available(std::size_t n)
{
    assert(!sourceLends_ && n <= capacity_);
    if (buffer_.empty())
        buffer_.resize(capacity_);
    while (end_ - begin_ < n && !sourceEnded_) {
        // What is left moves to the front, so that the rest of the room is one piece.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const std::size_t piece = source_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (piece == 0) {
            sourceEnded_ = true;
            break;
        }
        end_ += piece;
        fetched_ += piece;
    }
    return end_ - begin_;
}

std::size_t ReadAhead::read(std::uint8_t* out, std::size_t n)
{
    std::size_t copied = 0;
    while (copied < n) {
        // Nothing held back and a chunk or more wanted: straight from the
        // source into `out`, which saves copying every byte once more.
        if (begin_ == end_ && !sourceLends_ && n - copied >= chunkSize_) {
            const std::size_t got = fetch(out + copied, n - copied);
            position_ += got;
            copied += got;
            break;
        }
        const ByteSpan piece = next(n - copied);
        if (piece.size == 0)
            break;
        std::memcpy(out + copied, piece.data, piece.size);
        copied += piece.size;
    }
    return copied;
}

void ReadAhead::skip(std::uint64_t n)
{
    while (n > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, chunkSize_));
        const ByteSpan piece = next(want);
        if (piece.size == 0)
            return;
        n -= piece.size;
    }
}

void ReadAhead::leap(std::uint64_t n)
{
    const std::size_t buffered = std::min<std::uint64_t>(n, end_ - begin_);
    begin_ += buffered;
    position_ += buffered;
    n -= buffered;
    if (n > 0 && source_.skip(n)) {
        fetched_ += n;
        position_ += n;
        return;
    }
    skip(n);
}

}  // namespace vendrillon::io
