// The segment digests of the first pass over a file and their check in the
// second (see CheckedReplay.h for why the file is not trusted in between).
#include "cli/CheckedReplay.h"

#include <algorithm>
#include <string>

#include <openssl/crypto.h>

#include "Vendrillon/errors.h"
#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

// Both ways a second pass can differ from the first, a short read and a digest mismatch, end in
// the same IoError.
[[noreturn]] void changed()
{
    throw vendrillon::IoError(std::string(messages::fileChangedWhileRead));
}

// Rounds length/maxSegments up to a whole multiple of minSegmentSize, never below it. For 100 GiB:
// 107374182400/65536 = 1638400 bytes, which rounds up to 2 MiB, giving 51200 segments. A length of
// 0 still gets 1 MiB.
std::size_t segmentSizeFor(std::uint64_t length)
{
    const std::uint64_t perSegment = (length + SegmentDigests::maxSegments - 1) / SegmentDigests::maxSegments;
    const std::uint64_t unit = SegmentDigests::minSegmentSize;
    return static_cast<std::size_t>(std::max<std::uint64_t>(unit, (perSegment + unit - 1) / unit * unit));
}

}  // namespace

SegmentDigests::SegmentDigests(std::uint64_t length)
    : segmentSize_(segmentSizeFor(length))
{ }

void SegmentDigests::add(const Digest& digest, std::size_t bytes)
{
    digests_.push_back(digest);
    recordedLength_ += bytes;
}

SegmentHasher::SegmentHasher()
    : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

void SegmentHasher::update(const std::uint8_t* data, std::size_t n)
{
    if (EVP_DigestUpdate(context_.get(), data, n) != 1)
        throw std::bad_alloc();
}

SegmentDigests::Digest SegmentHasher::finish()
{
    SegmentDigests::Digest digest{};
    unsigned size = 0;
    // The context is reset right after the final step, so one hasher can go on to the next
    // segment.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1
        || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return digest;
}

std::size_t RecordingSource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = inner_.read(out, n);
    // A read that crosses a boundary is split. With 1 MiB segments, inSegment_ at 1048000 and got
    // 1000, 576 bytes close the segment and 424 bytes start the next one.
    for (std::size_t done = 0; done < got;) {
        const std::size_t piece = std::min(got - done, record_.segmentSize() - inSegment_);
        hasher_.update(out + done, piece);
        done += piece;
        inSegment_ += piece;
        if (inSegment_ == record_.segmentSize()) {
            record_.add(hasher_.finish(), inSegment_);
            inSegment_ = 0;
        }
    }
    return got;
}

// Without this call the short tail has no digest, and replay would stop before it.
void RecordingSource::finish()
{
    if (inSegment_ > 0)
        record_.add(hasher_.finish(), inSegment_);
    inSegment_ = 0;
}

std::size_t ReplayingSource::read(std::uint8_t* out, std::size_t n)
{
    // Returns 0 once every recorded segment has been served, even if the file has grown since.
    if (served_ == segment_.size() && !loadNextSegment())
        return 0;
    const std::size_t piece = std::min(n, segment_.size() - served_);
    std::copy_n(segment_.data() + served_, piece, out);
    served_ += piece;
    position_ += piece;
    return piece;
}

bool ReplayingSource::loadNextSegment()
{
    if (nextSegment_ == record_.count())
        return false;
    // The whole segment is read and checked before any byte of it is handed out. Only the last
    // segment may be shorter, ending at recordedLength.
    const std::uint64_t start = std::uint64_t{nextSegment_} * record_.segmentSize();
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(record_.segmentSize(), record_.recordedLength() - start));
    segment_.resize(size);
    for (std::size_t got = 0; got < size;) {
        const std::size_t piece = inner_.read(segment_.data() + got, size - got);
        if (piece == 0)
            changed();
        got += piece;
    }
    SegmentHasher hasher;
    hasher.update(segment_.data(), size);
    const SegmentDigests::Digest digest = hasher.finish();
    // CRYPTO_memcmp takes the same time wherever the digests differ.
    if (CRYPTO_memcmp(digest.data(), record_.digest(nextSegment_).data(), digest.size()) != 0)
        changed();
    ++nextSegment_;
    served_ = 0;
    return true;
}

}  // namespace tandemvale::cli
