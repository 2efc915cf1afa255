// A file read twice must give the second pass the very bytes the first one
// checked. Decrypting to standard output checks the whole file first (a
// stream cannot be taken back), then decrypts it again from the start;
// anyone who can write the file could change it in between and have chosen
// bit flips decrypted onto standard output. Instead of trusting the file's
// times (which a write in the same clock tick leaves as they were) or
// keeping a private copy (as large as the file), the first pass records a
// digest of each segment, and the second pass reads a whole segment and
// compares its digest before it hands out any byte of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "Vendrillon/streams.h"

namespace tandemvale::cli {

// The digests of a file's bytes, segment by segment. Memory stays within a
// few megabytes whatever the length: the segments grow with the file so
// that there are at most `maxSegments` of them.
class SegmentDigests {
public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t minSegmentSize = 1024 * 1024;
    static constexpr std::uint64_t maxSegments = 65536;

    explicit SegmentDigests(std::uint64_t length);

    std::size_t segmentSize() const noexcept { return segmentSize_; }
    // Bytes covered, and the digest of segment `index` (the last may be short).
    std::uint64_t recordedLength() const noexcept { return recordedLength_; }
    std::size_t count() const noexcept { return digests_.size(); }
    const Digest& digest(std::size_t index) const { return digests_[index]; }

    void add(const Digest& digest, std::size_t bytes);

private:
    std::size_t segmentSize_;
    std::uint64_t recordedLength_ = 0;
    std::vector<Digest> digests_;
};

// SHA-256 over the pieces of one segment.
class SegmentHasher {
public:
    SegmentHasher();
    void update(const std::uint8_t* data, std::size_t n);
    SegmentDigests::Digest finish();  // and starts the next segment

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// The first pass: records the digests of every byte read through it.
// finish() takes in the last, short segment.
class RecordingSource : public vendrillon::ByteSource {
public:
    RecordingSource(vendrillon::ByteSource& inner, SegmentDigests& record)
        : inner_(inner)
        , record_(record)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return inner_.position(); }
    void cancel() noexcept override { inner_.cancel(); }
    void finish();

private:
    vendrillon::ByteSource& inner_;
    SegmentDigests& record_;
    SegmentHasher hasher_;
    std::size_t inSegment_ = 0;
};

// The second pass: hands out only bytes of segments whose digest matches
// the first pass's; throws IoError as soon as one does not, or when the file
// is now shorter. Nothing past what the first pass read is handed out.
class ReplayingSource : public vendrillon::ByteSource {
public:
    ReplayingSource(vendrillon::ByteSource& inner, const SegmentDigests& record)
        : inner_(inner)
        , record_(record)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    void cancel() noexcept override { inner_.cancel(); }

private:
    bool loadNextSegment();

    vendrillon::ByteSource& inner_;
    const SegmentDigests& record_;
    std::vector<std::uint8_t> segment_;
    std::size_t served_ = 0;
    std::size_t nextSegment_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace tandemvale::cli
