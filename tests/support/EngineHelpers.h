// What the engine tests share, and the tool tests borrow to run the tool on
// the very files the engine is tested on: byte and hex handling, a fixed
// random source, streams that misbehave on purpose, one-call encrypt and
// decrypt, and the known-answer vectors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vendrillon/vendrillon.h"

namespace tandemvale::testsupport {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(std::string_view hex);
Bytes bytesOf(std::string_view text);
// A plaintext whose bytes differ from block to block.
Bytes pattern(std::size_t size);

// Hands out preset bytes, draw after draw, and records each draw's size.
class FixedRandom : public vendrillon::RandomSource {
public:
    explicit FixedRandom(Bytes bytes)
        : bytes_(std::move(bytes))
    { }
    void fill(std::uint8_t* out, std::size_t n) override;
    const std::vector<std::size_t>& drawSizes() const { return drawSizes_; }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
    std::vector<std::size_t> drawSizes_;
};

// The draws of the known-answer files: outer IV 00..0f, data IV 10..1f,
// data key 20..3f.
Bytes knownDrawBytes();
FixedRandom knownDraws();

// Returns at most `step` bytes per read, as a pipe may.
class TricklingSource : public vendrillon::ByteSource {
public:
    TricklingSource(Bytes bytes, std::size_t step)
        : bytes_(std::move(bytes))
        , step_(step)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    std::size_t reads() const { return reads_; }

private:
    Bytes bytes_;
    std::size_t step_;
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
};

// Serves `good` bytes, then fails like a disk that went away.
class FailingSource : public vendrillon::ByteSource {
public:
    FailingSource(Bytes bytes, std::size_t good)
        : source_(std::move(bytes))
        , good_(good)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return source_.position(); }

private:
    vendrillon::MemorySource source_;
    std::size_t good_;
};

// Takes `room` bytes, then fails like a full disk.
class FailingSink : public vendrillon::ByteSink {
public:
    explicit FailingSink(std::size_t room)
        : room_(room)
    { }
    void write(const std::uint8_t* data, std::size_t n) override;

private:
    std::size_t room_;
};

// How the engine gets its input: lent by a memory source, or read in copies
// as from a file (in pieces of at most 1000 bytes, as from a pipe).
enum class Feed { lent, read };

// Where the engine runs: the single-thread operations of vendrillon.h, or
// the pipeline of parallel.h, forced on whatever the machine has.
enum class Threads { one, pipeline };

Bytes encrypt(const Bytes& plain, std::string_view password, std::size_t chunkSize = vendrillon::bufferSize);
// With the known-answer draws, so that the output is reproducible.
Bytes encryptWithKnownDraws(const Bytes& plain, std::string_view password,
                            std::size_t chunkSize = vendrillon::bufferSize, Feed feed = Feed::lent,
                            Threads threads = Threads::one);

// How a decryption ended: the message of its CipherError (empty on success)
// and every byte written to the sink either way.
struct Outcome {
    std::string error;
    Bytes written;
    std::optional<vendrillon::CipherError::Kind> kind = std::nullopt;  // follows the message; not compared
    unsigned version = 0;                                              // decryptAnyVersion's result
    bool succeeded() const { return error.empty(); }
    bool operator==(const Outcome& other) const { return error == other.error && written == other.written; }
};
// `inputLength` defaults to the size of `file`.
Outcome decrypt(const Bytes& file, std::string_view password, std::size_t chunkSize = vendrillon::bufferSize,
                std::optional<std::uint64_t> inputLength = std::nullopt, Feed feed = Feed::lent,
                Threads threads = Threads::one);

// The options that force the pipeline with chunks of `chunkSize` bytes.
vendrillon::StreamOptions inPipeline(std::size_t chunkSize);

// decryptAnyVersion with the file's length, or as from a pipe.
enum class Length { known, unknown };
Outcome decryptAny(const Bytes& file, std::string_view password,
                   std::size_t chunkSize = vendrillon::bufferSize, Length length = Length::known,
                   Feed feed = Feed::lent, Threads threads = Threads::one);

// verifyAnyVersion, the same way; `written` stays empty.
Outcome verifyAny(const Bytes& file, std::string_view password,
                  std::size_t chunkSize = vendrillon::bufferSize, Length length = Length::known,
                  Feed feed = Feed::lent);

// Version 3 with the known-answer draws and the given CREATED_BY value.
Bytes encryptV3WithKnownDraws(const Bytes& plain, std::string_view password, std::uint32_t iterations,
                              std::size_t chunkSize = vendrillon::bufferSize,
                              std::string_view createdBy = "kat");

// Offsets in a file written by this engine.
inline constexpr std::size_t outerIvAt = 174;
inline constexpr std::size_t keyBlockAt = 190;
inline constexpr std::size_t keyBlockHmacAt = 238;
inline constexpr std::size_t ciphertextAt = 270;

// Rewrites the header of a file written by this engine the way another
// writer might: other extensions (each a non-empty content) and another
// reserved byte. Extensions are not authenticated, so the result decrypts.
Bytes withHeader(const Bytes& ownFile, const std::vector<Bytes>& extensions, std::uint8_t reserved = 0);

// The peak of this process's resident memory so far, in KiB: what a test
// that must keep memory flat compares before and after.
long peakResidentKiB();

// The known-answer vectors, as flat string fields per record.
using Record = std::map<std::string, std::string>;
struct KnownAnswers {
    std::vector<Record> stretch;
    std::vector<Record> files;
};
const KnownAnswers& knownAnswers();
// Versions 0, 1 and 3 (aescrypt-versions-kat.json): "files" only.
const KnownAnswers& versionAnswers();

}  // namespace tandemvale::testsupport
