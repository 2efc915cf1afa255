// The stream operations spread over threads (parallel.h): the same bytes as
// on one thread for every size and chunk size, clean failure of any stage,
// and memory that stays within a few chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "support/EngineHelpers.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;

namespace {

constexpr std::string_view password = "Tandemvale";

// The block size, an odd multiple of it, the window's size and the tool's.
const std::size_t pipelineChunks[] = {16, 48, 4096, bufferSize, pipelineChunkSize};

// The sizes where a chunk ends or a block does, around one chunk and past several.
std::set<std::size_t> sizesAround(std::size_t chunk)
{
    return {0, 1, 15, 16, 17, chunk - 1, chunk, chunk + 1, 3 * chunk + 5};
}

TEST(Pipeline, WritesTheSingleThreadBytesForEverySizeAndChunkSize)
{
    for (const std::size_t chunk : pipelineChunks) {
        for (const std::size_t size : sizesAround(chunk)) {
            const Bytes plain = pattern(size);
            const Bytes reference = encryptWithKnownDraws(plain, password);
            for (const Feed feed : {Feed::lent, Feed::read}) {
                EXPECT_EQ(encryptWithKnownDraws(plain, password, chunk, feed, Threads::pipeline), reference)
                    << "size " << size << ", chunk " << chunk;
                EXPECT_EQ(decrypt(reference, password, chunk, std::nullopt, feed, Threads::pipeline),
                          (Outcome{"", plain}))
                    << "size " << size << ", chunk " << chunk;
            }
        }
    }
}

// Version 3 and the reader of every version hand their bodies to the same
// pipeline: the same bytes as on one thread, whatever the chunk size.
TEST(Pipeline, Version3AndTheAnyVersionReaderGoThroughItAlike)
{
    constexpr std::uint32_t iterations = 1;
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{4096}, pipelineChunkSize}) {
        for (const std::size_t size : sizesAround(chunk)) {
            const Bytes plain = pattern(size);
            MemorySource source(plain), again(plain);
            MemorySink oneThread, onThreads;
            FixedRandom draws = knownDraws(), sameDraws = knownDraws();
            encryptStreamV3(source, oneThread, password, bufferSize, iterations, draws);
            encryptStreamV3Parallel(again, onThreads, password, iterations, inPipeline(chunk), sameDraws);
            EXPECT_EQ(onThreads.bytes(), oneThread.bytes()) << "size " << size << ", chunk " << chunk;

            for (const Bytes& file : {oneThread.bytes(), encryptWithKnownDraws(plain, password)}) {
                const Outcome outcome =
                    decryptAny(file, password, chunk, Length::known, Feed::read, Threads::pipeline);
                EXPECT_EQ(outcome, (Outcome{"", plain})) << "size " << size << ", chunk " << chunk;
                EXPECT_EQ(outcome.version, file[3]);
            }
        }
    }
}

TEST(Pipeline, RefusesWhatTheSingleThreadOperationsRefuseBeforeAnyIo)
{
    const std::string tooLong(maxPassLen + 1, 'x');
    struct Case {
        std::size_t chunk;
        std::string_view password;
        const char* encryptMessage;
        const char* decryptMessage;
    };
    const Case cases[] = {
        {100, password, "Buffer size must be a multiple of AES block size.",
         "Buffer size must be a multiple of AES block size"},
        {0, password, "Buffer size must be a multiple of AES block size.",
         "Buffer size must be a multiple of AES block size"},
        {4096, tooLong, "Password is too long.", "Password is too long."},
    };
    const Bytes file = encrypt(pattern(100), password);
    for (const Case& c : cases) {
        MemorySource plainSource(pattern(100)), fileSource(file);
        MemorySink encrypted, decrypted;
        try {
            encryptStreamParallel(plainSource, encrypted, c.password, inPipeline(c.chunk));
            ADD_FAILURE() << "chunk " << c.chunk << " accepted";
        } catch (const CipherError& error) {
            EXPECT_STREQ(error.what(), c.encryptMessage);
        }
        try {
            decryptStreamParallel(fileSource, decrypted, c.password, file.size(), inPipeline(c.chunk));
            ADD_FAILURE() << "chunk " << c.chunk << " accepted";
        } catch (const CipherError& error) {
            EXPECT_STREQ(error.what(), c.decryptMessage);
        }
        EXPECT_EQ(plainSource.position() + fileSource.position(), 0u);
        EXPECT_TRUE(encrypted.bytes().empty() && decrypted.bytes().empty());
    }
}

// What the command-line tool throws from its source when Ctrl+C came: not an
// engine error, and it must come out of the pipeline as it went in.
class Stopped : public std::runtime_error {
public:
    Stopped()
        : std::runtime_error("stopped")
    { }
};

class StoppingSource : public ByteSource {
public:
    StoppingSource(Bytes bytes, std::size_t stopAt)
        : source_(std::move(bytes))
        , stopAt_(stopAt)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        if (source_.position() >= stopAt_)
            throw Stopped();
        return source_.read(out, std::min<std::size_t>(n, stopAt_ - source_.position()));
    }
    std::uint64_t position() const override { return source_.position(); }

private:
    MemorySource source_;
    std::size_t stopAt_;
};

// A failure anywhere ends the run with that failure, whichever stage meets
// it and whatever the others are doing: no deadlock, nothing swallowed.
TEST(Pipeline, FailureOfAnyStageEndsTheRunWithThatFailure)
{
    constexpr std::size_t chunk = 4096;
    const Bytes plain = pattern(20 * chunk + 9);
    const Bytes file = encrypt(plain, password);
    // Before the body, on its first chunk, in its middle, on its last bytes.
    const std::size_t failAt[] = {0, 100, 300, chunk + 7, 10 * chunk, plain.size() - 3};
    for (const std::size_t at : failAt) {
        SCOPED_TRACE("at byte " + std::to_string(at));
        const auto encryptFrom = [&](ByteSource& source, ByteSink& sink) {
            encryptStreamParallel(source, sink, password, inPipeline(chunk));
        };
        const auto decryptFrom = [&](ByteSource& source, ByteSink& sink) {
            decryptStreamParallel(source, sink, password, file.size(), inPipeline(chunk));
        };
        for (const bool encrypting : {true, false}) {
            const Bytes& input = encrypting ? plain : file;
            const auto run = [&](ByteSource& source, ByteSink& sink) {
                encrypting ? encryptFrom(source, sink) : decryptFrom(source, sink);
            };
            FailingSource failingSource(input, at);
            MemorySink sink;
            EXPECT_THROW(run(failingSource, sink), IoError);

            MemorySource source(input);
            FailingSink fullDisk(at);
            EXPECT_THROW(run(source, fullDisk), IoError);

            StoppingSource stopping(input, at);
            MemorySink sink2;
            EXPECT_THROW(run(stopping, sink2), Stopped);
        }
    }
}

// Reads ahead of the writes by at most the pipeline's chunks, however slow
// the sink: memory follows the chunk size, not the input's size.
class CountingSource : public ByteSource {
public:
    CountingSource(Bytes bytes, const std::atomic<std::uint64_t>& written, std::uint64_t offset)
        : source_(std::move(bytes))
        , written_(written)
        , offset_(offset)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        const std::size_t got = source_.read(out, n);
        const std::uint64_t done = written_.load() > offset_ ? written_.load() - offset_ : 0;
        aheadMost_ = std::max(aheadMost_, source_.position() - done);
        return got;
    }
    std::uint64_t position() const override { return source_.position(); }
    std::uint64_t aheadMost() const { return aheadMost_; }

private:
    MemorySource source_;
    const std::atomic<std::uint64_t>& written_;
    std::uint64_t offset_;
    std::uint64_t aheadMost_ = 0;
};

class SlowSink : public ByteSink {
public:
    void write(const std::uint8_t*, std::size_t n) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        written += n;
    }
    std::atomic<std::uint64_t> written{0};
};

TEST(Pipeline, ReadsAheadOfTheSinkByAFewChunksOnly)
{
    constexpr std::size_t chunk = 4096;
    // Every stage's chunk and two spares, and the chunk read ahead for the header.
    constexpr std::size_t mostInFlight = (4 + 2 + 1) * chunk;
    const Bytes plain = pattern(100 * chunk);
    const Bytes file = encrypt(plain, password);

    SlowSink encrypted;
    CountingSource plainSource(plain, encrypted.written, ciphertextAt);
    encryptStreamParallel(plainSource, encrypted, password, inPipeline(chunk));
    EXPECT_EQ(encrypted.written, file.size());
    EXPECT_LE(plainSource.aheadMost(), mostInFlight);

    SlowSink decrypted;
    CountingSource fileSource(file, decrypted.written, 0);
    decryptStreamParallel(fileSource, decrypted, password, file.size(), inPipeline(chunk));
    EXPECT_EQ(decrypted.written, plain.size());
    EXPECT_LE(fileSource.aheadMost(), mostInFlight + ciphertextAt);
}

// One thread means the calling thread: what a one-core machine runs.
TEST(Pipeline, OneThreadReadsOnTheCallingThreadAndThePipelineOffIt)
{
    class ThreadRecordingSource : public MemorySource {
    public:
        using MemorySource::MemorySource;
        std::size_t read(std::uint8_t* out, std::size_t n) override
        {
            readers.insert(std::this_thread::get_id());
            return MemorySource::read(out, n);
        }
        std::optional<ByteSpan> lend(std::size_t) override { return std::nullopt; }
        std::set<std::thread::id> readers;
    };
    const Bytes plain = pattern(50000);
    for (const auto threads : {StreamOptions::Threads::one, StreamOptions::Threads::pipeline}) {
        ThreadRecordingSource source(plain);
        MemorySink sink;
        encryptStreamParallel(source, sink, password, {4096, threads});
        const bool onCaller = source.readers.count(std::this_thread::get_id()) == 1;
        EXPECT_EQ(onCaller, threads == StreamOptions::Threads::one);
        EXPECT_EQ(decrypt(sink.bytes(), password).written, plain);
    }
}

}  // namespace
