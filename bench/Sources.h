// Sources and sinks: plaintext made up as it is read, buffers in RAM lent or
// copied, a sink that only counts, and the files the runs read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Vendrillon/vendrillon.h"

namespace tandemvale::bench {

// `total` bytes of plaintext, copied out of a 1 MiB pattern: for writing
// test files without holding them in memory.
class PatternSource : public vendrillon::ByteSource {
public:
    explicit PatternSource(std::size_t total);
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }

private:
    std::vector<std::uint8_t> pattern_;
    std::size_t total_;
    std::size_t position_ = 0;
};

// A buffer in RAM, lent to the engine as MemorySource lends it, or, for
// comparison, copied out on every read.
class RamSource : public vendrillon::ByteSource {
public:
    RamSource(const std::vector<std::uint8_t>& bytes, bool lends)
        : bytes_(bytes)
        , lends_(lends)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    std::optional<vendrillon::ByteSpan> lend(std::size_t n) override;

private:
    const std::vector<std::uint8_t>& bytes_;
    bool lends_;
    std::size_t position_ = 0;
};

std::vector<std::uint8_t> plaintextInRam(std::size_t total);

// Keeps the bytes when asked to (room reserved up front), else only counts.
class BenchSink : public vendrillon::ByteSink {
public:
    explicit BenchSink(std::size_t keep = 0) { kept_.reserve(keep); }
    void write(const std::uint8_t* data, std::size_t n) override;
    const std::vector<std::uint8_t>& kept() const { return kept_; }
    std::size_t count() const { return count_; }

private:
    std::vector<std::uint8_t> kept_;
    std::size_t count_ = 0;
};

// A file created (or emptied) for writing, closed when the object goes.
class OutputDescriptor {
public:
    explicit OutputDescriptor(const std::string& path);
    ~OutputDescriptor();
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// `size` bytes of PatternSource's plaintext, never all in memory.
void writePlainFile(const std::string& path, std::size_t size);
// What the disk needs to hold `bytes` durably: writing them and syncing.
void writeDurably(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tandemvale::bench
