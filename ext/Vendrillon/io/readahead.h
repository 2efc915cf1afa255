// How the engine takes its input. The format is parsed in small fields and
// its tail is defined block by block, and a pipe may deliver any amount at
// once; asking the source for each such piece would cost a call (a system
// call, for files) per 16 bytes. This reader instead fills a whole chunk per
// refill and hands the pieces out of it, so every outcome is that of reading
// field by field, at the cost of a few large reads. A source that holds its
// bytes in memory lends them instead, and nothing is copied at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "Vendrillon/streams.h"

namespace vendrillon::io {

class ReadAhead {
public:
    static constexpr std::uint64_t noLimit = std::numeric_limits<std::uint64_t>::max();

    // Reads ahead in chunks of `chunkSize` bytes, but never past `limit`
    // bytes of the source unless a caller asks for bytes beyond it. With a
    // `lookahead`, the buffer has room for that many bytes beyond a chunk,
    // for `available`, and the source is always read, never borrowed from.
    ReadAhead(ByteSource& source, std::size_t chunkSize, std::uint64_t limit = noLimit,
              std::size_t lookahead = 0);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Wipes the buffer: the encryptor's holds plaintext.
    ~ReadAhead();

    // Copies up to `n` bytes into `out`; fewer only at the source's end.
    // A read of a chunk or more goes straight from the source into `out`.
    std::size_t read(std::uint8_t* out, std::size_t n);

    // Drops up to `n` bytes.
    void skip(std::uint64_t n);

    // Drops `n` bytes, passing over them in the source without reading them
    // where it can (a regular file): for leaps over a whole ciphertext. Past
    // the source's end, the position may then count bytes that are not there.
    void leap(std::uint64_t n);

    // Hands out the next piece of at most `maxSize` bytes without copying it;
    // its size is 0 only at the source's end. Valid until the next call.
    ByteSpan next(std::size_t maxSize);

    // Looks ahead without handing anything out: makes at least `n` bytes
    // ready, `n` being at most a chunk plus the lookahead, and returns how
    // many are ready; fewer than `n` only at the source's end. This is how a
    // stream of unknown length finds its end: a reader holds back what must
    // follow the bytes it takes.
    std::size_t available(std::size_t n);

    // Bytes handed out so far.
    std::uint64_t position() const noexcept { return position_; }

    // Passes ByteSource::cancel on: safe from any thread.
    void cancel() noexcept { source_.cancel(); }

private:
    bool refill(std::size_t wanted);
    // Reads up to `amount` bytes from the source; fewer only at its end.
    std::size_t fetch(std::uint8_t* out, std::size_t amount);

    ByteSource& source_;
    std::size_t chunkSize_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;  // allocated on the first refill: lenders need none
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t limit_;
    std::uint64_t fetched_ = 0;
    std::uint64_t position_ = 0;
    bool sourceEnded_ = false;
    bool sourceLends_ = true;  // until it says otherwise
};

}  // namespace vendrillon::io
