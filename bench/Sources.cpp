/*
 * Supplies the engine's inputs and outputs for the benchmark. These are a repeating plaintext
 * pattern that needs no memory beyond 1 MiB, a RAM buffer that is either lent or copied, a sink
 * that keeps or only counts the bytes, and helpers that write test files, with or without fsync.
 */
#include "Sources.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "Bench.h"

namespace tandemvale::bench {

using namespace vendrillon;

// Each byte is the low 8 bits of i * 131 + 7, so every run sees the same data.
PatternSource::PatternSource(std::size_t total)
    : pattern_(MiB)
    , total_(total)
{
    for (std::size_t i = 0; i < pattern_.size(); ++i)
        pattern_[i] = static_cast<std::uint8_t>(i * 131 + 7);
}

std::size_t PatternSource::read(std::uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    // Each piece stops at the request, the end of the pattern or the end of the total. At position
    // 1 MiB − 10 with 64 KiB asked for, the first piece is 10 bytes, and the next one starts over
    // at the pattern's beginning.
    while (got < n && position_ < total_) {
        const std::size_t at = position_ % pattern_.size();
        const std::size_t piece = std::min({n - got, pattern_.size() - at, total_ - position_});
        std::memcpy(out + got, pattern_.data() + at, piece);
        got += piece;
        position_ += piece;
    }
    // This returns 0 once `total` has been read, which ends the loops in writePlainFile.
    return got;
}

std::size_t RamSource::read(std::uint8_t* out, std::size_t n)
{
    // At the end of the buffer nothing is left, so this copies 0 bytes and returns 0.
    const std::size_t got = std::min(n, bytes_.size() - position_);
    std::memcpy(out, bytes_.data() + position_, got);
    position_ += got;
    return got;
}

std::optional<ByteSpan> RamSource::lend(std::size_t n)
{
    // A source built with lends false refuses every loan, so its bytes only come out through
    // read's copy.
    if (!lends_)
        return std::nullopt;
    // The span points into the caller's vector, so it is valid only while that vector lives.
    const ByteSpan span{bytes_.data() + position_, std::min(n, bytes_.size() - position_)};
    position_ += span.size;
    return span;
}

std::vector<std::uint8_t> plaintextInRam(std::size_t total)
{
    std::vector<std::uint8_t> bytes(total);
    // One read is enough, since PatternSource keeps going until n or the total is reached.
    PatternSource(total).read(bytes.data(), total);
    return bytes;
}

void BenchSink::write(const std::uint8_t* data, std::size_t n)
{
    // Capacity is nonzero only if a keep size was given when the sink was built, so a sink built
    // with 0 just counts.
    if (kept_.capacity() > 0)
        kept_.insert(kept_.end(), data, data + n);
    count_ += n;
}

OutputDescriptor::OutputDescriptor(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
{
    if (fd_ < 0)
        throw std::runtime_error("cannot create " + path);
}

OutputDescriptor::~OutputDescriptor()
{
    ::close(fd_);
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    OutputDescriptor out(path);
    DescriptorSink(out.fd()).write(bytes.data(), bytes.size());
}

void writePlainFile(const std::string& path, std::size_t size)
{
    OutputDescriptor out(path);
    DescriptorSink sink(out.fd());
    PatternSource source(size);
    std::vector<std::uint8_t> chunk(MiB);
    // The loop stops when read returns 0, at the source's total.
    while (const std::size_t n = source.read(chunk.data(), chunk.size()))
        sink.write(chunk.data(), n);
}

void writeDurably(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    OutputDescriptor out(path);
    DescriptorSink sink(out.fd());
    for (std::size_t at = 0; at < bytes.size(); at += MiB)
        sink.write(bytes.data() + at, std::min(MiB, bytes.size() - at));
    // The sync comes after every write, so the timing includes putting the bytes on disk; if it
    // fails, this throws rather than reporting a rate.
    if (::fsync(out.fd()) != 0)
        throw std::runtime_error("fsync failed on " + path);
}

}  // namespace tandemvale::bench
