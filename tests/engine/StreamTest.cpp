// encryptStream and decryptStream through in-memory and misbehaving streams:
// sizes, chunk sizes, arguments, passwords and I/O faults.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "EngineTestSupport.h"

using namespace enginetest;
using namespace vendrillon;

namespace {

constexpr std::string_view password = "Tandemvale";

// 16 and the standard size, plus an odd multiple of 16 that puts chunk
// boundaries at unaligned places in the file.
const std::size_t chunkSizes[] = {16, 16 * 4099, bufferSize};

TEST(StreamRoundTrip, EverySizeComesBackWithTheLayoutsLength)
{
    for (const std::size_t size : {0, 1, 15, 16, 17, 65535, 65536, 65537}) {
        const Bytes plain = pattern(size);
        const Bytes file = encrypt(plain, password);
        EXPECT_EQ(file.size(), 303 + 16 * ((size + 15) / 16)) << size;
        EXPECT_EQ(file[file.size() - 33], size % 16) << "final-size byte for " << size;
        const Outcome outcome = decrypt(file, password);
        EXPECT_TRUE(outcome.succeeded()) << size << ": " << outcome.error;
        EXPECT_EQ(outcome.written, plain) << size;
    }
}

TEST(StreamRoundTrip, ChunkSizeChangesNeitherCiphertextNorPlaintext)
{
    for (const std::size_t size : {0, 17, 65536, 3 * 65536 + 5}) {
        const Bytes plain = pattern(size);
        const Bytes reference = encryptWithKnownDraws(plain, password, bufferSize);
        for (const std::size_t chunk : chunkSizes) {
            for (const Feed feed : {Feed::lent, Feed::read}) {
                EXPECT_EQ(encryptWithKnownDraws(plain, password, chunk, feed), reference)
                    << "size " << size << ", chunk " << chunk;
                EXPECT_EQ(decrypt(reference, password, chunk, std::nullopt, feed).written, plain)
                    << "size " << size << ", chunk " << chunk;
            }
        }
    }
}

TEST(StreamRoundTrip, EachEncryptionDrawsFreshValues)
{
    const Bytes plain = pattern(40);
    const Bytes first = encrypt(plain, password);
    const Bytes second = encrypt(plain, password);
    ASSERT_EQ(first.size(), second.size());
    // Outer IV, key block and everything after differ; the extensions do not.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + outerIvAt, second.begin()));
    for (const std::size_t at : {outerIvAt, keyBlockAt, keyBlockHmacAt, ciphertextAt})
        EXPECT_FALSE(std::equal(first.begin() + at, first.begin() + at + 16, second.begin() + at))
            << "offset " << at;
}

TEST(ShortReads, TricklingSourceGivesTheSameFileAndPlaintext)
{
    const Bytes plain = pattern(2 * 65536 + 100);
    const Bytes reference = encryptWithKnownDraws(plain, password);

    TricklingSource trickle(plain, 7);
    MemorySink sink;
    FixedRandom draws = knownDraws();
    encryptStream(trickle, sink, password, bufferSize, draws);
    EXPECT_EQ(sink.bytes(), reference);

    TricklingSource encrypted(reference, 7);
    MemorySink plainSink;
    decryptStream(encrypted, plainSink, password, bufferSize, reference.size());
    EXPECT_EQ(plainSink.bytes(), plain);
}

TEST(ShortReads, PipeIsEncryptedWhole)
{
    const Bytes plain = pattern(300000);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A writer that trickles into the pipe makes reads return short.
    std::thread writer([&] {
        for (std::size_t at = 0; at < plain.size(); at += 4000) {
            const std::size_t n = std::min<std::size_t>(4000, plain.size() - at);
            DescriptorSink(fds[1]).write(plain.data() + at, n);
        }
        ::close(fds[1]);
    });
    DescriptorSource source(fds[0]);
    MemorySink sink;
    FixedRandom draws = knownDraws();
    encryptStream(source, sink, password, bufferSize, draws);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(sink.bytes(), encryptWithKnownDraws(plain, password));
}

// Counts the calls: the engine's cost must not grow with calls per block.
class CallCountingSink : public ByteSink {
public:
    void write(const std::uint8_t*, std::size_t) override { ++writes_; }
    std::size_t writes() const { return writes_; }

private:
    std::size_t writes_ = 0;
};

TEST(ShortReads, ReadsAndWritesGoInWholeChunks)
{
    const Bytes plain = pattern(10 * 65536 - 7);
    const std::size_t chunks = plain.size() / bufferSize + 1;

    TricklingSource plainSource(plain, plain.size());
    CallCountingSink encrypted;
    encryptStream(plainSource, encrypted, password, bufferSize);
    // A read per chunk and one to find the end; a write per chunk plus
    // header, last block and trailer.
    EXPECT_LE(plainSource.reads(), chunks + 1);
    EXPECT_LE(encrypted.writes(), chunks + 3);

    const Bytes file = encrypt(plain, password);
    TricklingSource fileSource(file, file.size());
    CallCountingSink decrypted;
    decryptStream(fileSource, decrypted, password, bufferSize, file.size());
    EXPECT_LE(fileSource.reads(), chunks + 1);
    EXPECT_LE(decrypted.writes(), chunks + 2);
}

// A caller may hand over a stream that goes on after the file (a pipe that
// carries more): the decryptor must take exactly the length it was given.
TEST(ShortReads, DecryptorConsumesExactlyTheGivenLength)
{
    const Bytes plain = pattern(70000);
    Bytes stream = encrypt(plain, password);
    const std::size_t length = stream.size();
    stream.resize(length + 3 * bufferSize, 0xEE);
    TricklingSource source(stream, 5000);
    MemorySink sink;
    decryptStream(source, sink, password, bufferSize, length);
    EXPECT_EQ(sink.bytes(), plain);
    EXPECT_EQ(source.position(), length);
}

TEST(Arguments, BadChunkSizeIsRefusedBeforeAnyIo)
{
    const Bytes file = encrypt(pattern(20), password);
    for (const std::size_t chunk : {0, 8, 100, 65535}) {
        MemorySource plainSource(pattern(20));
        MemorySink encrypted;
        try {
            encryptStream(plainSource, encrypted, password, chunk);
            ADD_FAILURE() << "encryptStream accepted " << chunk;
        } catch (const CipherError& error) {
            EXPECT_STREQ(error.what(), "Buffer size must be a multiple of AES block size.");
            EXPECT_EQ(error.kind(), CipherError::Kind::badArgument);
        }
        EXPECT_EQ(plainSource.position(), 0u);
        EXPECT_TRUE(encrypted.bytes().empty());

        // The decryptor's text has no full stop.
        MemorySource fileSource(file);
        MemorySink decrypted;
        try {
            decryptStream(fileSource, decrypted, password, chunk, file.size());
            ADD_FAILURE() << "decryptStream accepted " << chunk;
        } catch (const CipherError& error) {
            EXPECT_STREQ(error.what(), "Buffer size must be a multiple of AES block size");
            EXPECT_EQ(error.kind(), CipherError::Kind::badArgument);
        }
        EXPECT_EQ(fileSource.position(), 0u);
        EXPECT_TRUE(decrypted.bytes().empty());
    }
}

std::string repeated(std::string_view unit, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Passwords are UTF-8; lengths count code points.
TEST(Passwords, AcceptedOnesRoundTrip)
{
    const Bytes plain = pattern(33);
    for (const std::string& accepted :
         {std::string(), repeated("a", maxPassLen), repeated("\xF0\x9F\x98\x80", maxPassLen),
          std::string("p\xC3\xA4ss \xE2\x82\xAC")}) {
        const Outcome outcome = decrypt(encrypt(plain, accepted), accepted);
        EXPECT_TRUE(outcome.succeeded()) << outcome.error;
        EXPECT_EQ(outcome.written, plain);
    }
}

TEST(Passwords, RefusedOnesLeaveBothStreamsUntouched)
{
    const Bytes file = encrypt(pattern(20), password);
    struct Case {
        std::string password;
        const char* message;
    };
    const Case cases[] = {
        {repeated("a", maxPassLen + 1), "Password is too long."},
        {repeated("\xF0\x9F\x98\x80", maxPassLen + 1), "Password is too long."},
        {"\x80", "Password is not valid Unicode text."},              // stray continuation byte
        {"a\xC0\xAF", "Password is not valid Unicode text."},         // overlong "/"
        {"\xED\xA0\x80", "Password is not valid Unicode text."},      // encoded surrogate
        {"\xF4\x90\x80\x80", "Password is not valid Unicode text."},  // above U+10FFFF
        {"\xE2\x82", "Password is not valid Unicode text."},          // cut-off character
    };
    for (const Case& refused : cases) {
        MemorySource plainSource(pattern(20));
        MemorySink encrypted;
        MemorySource fileSource(file);
        MemorySink decrypted;
        for (const bool encrypting : {true, false}) {
            try {
                if (encrypting)
                    encryptStream(plainSource, encrypted, refused.password, bufferSize);
                else
                    decryptStream(fileSource, decrypted, refused.password, bufferSize, file.size());
                ADD_FAILURE() << "accepted " << refused.message;
            } catch (const CipherError& error) {
                EXPECT_STREQ(error.what(), refused.message);
                EXPECT_EQ(error.kind(), CipherError::Kind::badArgument);
            }
        }
        EXPECT_EQ(plainSource.position() + fileSource.position(), 0u);
        EXPECT_TRUE(encrypted.bytes().empty() && decrypted.bytes().empty());
    }
}

// Stream failures stay I/O failures: callers tell "bad file" from "bad disk".
TEST(IoFaults, StreamFailuresAreIoErrorsNotCipherErrors)
{
    const Bytes plain = pattern(200000);
    const Bytes file = encrypt(plain, password);
    for (const std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{70000}}) {
        FailingSource failingPlain(plain, at);
        MemorySink sink;
        EXPECT_THROW(encryptStream(failingPlain, sink, password, bufferSize), IoError);

        MemorySource plainSource(plain);
        FailingSink fullDisk(at);
        EXPECT_THROW(encryptStream(plainSource, fullDisk, password, bufferSize), IoError);

        FailingSource failingFile(file, at);
        MemorySink plainSink;
        EXPECT_THROW(decryptStream(failingFile, plainSink, password, bufferSize, file.size()), IoError);

        MemorySource fileSource(file);
        FailingSink fullDisk2(at);
        EXPECT_THROW(decryptStream(fileSource, fullDisk2, password, bufferSize, file.size()), IoError);
    }
}

}  // namespace
