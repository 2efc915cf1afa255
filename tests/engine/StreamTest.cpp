// encryptStream and decryptStream through in-memory and misbehaving streams:
// sizes, chunk sizes, arguments, passwords and I/O faults.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

#include "support/EngineHelpers.h"
#include "Vendrillon/operations/chunksize.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;

namespace {

// Runs the stream encryption and decryption entry points over in-memory sources and sinks, sources
// that hand out short reads, a pipe fed by a writer thread, and sinks that count calls or fail.
// Round trips check the file's size against the layout (303 fixed bytes plus the plaintext rounded
// up to whole 16-byte blocks), and check that neither chunk size nor the way input arrives changes
// the ciphertext. Argument tests check that bad chunk sizes and passwords are refused with a
// badArgument CipherError before any byte is read or written. Fault tests check that stream
// failures reach the caller as IoError.
constexpr std::string_view password = "Tandemvale";

// 16 and the standard size, plus an odd multiple of 16 that puts chunk
// boundaries at unaligned places in the file.
const std::size_t chunkSizes[] = {16, 16 * 4099, bufferSize};

TEST(StreamRoundTrip, EverySizeComesBackWithTheLayoutsLength)
{
    // The sizes sit on both sides of the 16-byte block and of 65536, so both a partial last block
    // and a whole last block are covered.
    for (const std::size_t size : {0, 1, 15, 16, 17, 65535, 65536, 65537}) {
        const Bytes plain = pattern(size);
        const Bytes file = encrypt(plain, password);
        // For example, size 17 needs (17 + 15) / 16 = 2 blocks, so the file is 303 + 32 = 335
        // bytes; size 0 gives 303 bytes and size 16 gives 319.
        EXPECT_EQ(file.size(), 303 + 16 * ((size + 15) / 16)) << size;
        // The byte 33rd from the end holds the plaintext length mod 16: 1 for size 17, and 0 for
        // sizes 0, 16 and 65536.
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
        // The reference is made at bufferSize. Every other chunk size and both feeds must
        // reproduce it byte for byte, and decrypting it at each chunk size must give back the
        // plaintext.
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
    // Both encryptions take the same 40-byte plaintext and password, so any difference after the
    // header can only come from freshly drawn values.
    const Bytes plain = pattern(40);
    const Bytes first = encrypt(plain, password);
    const Bytes second = encrypt(plain, password);
    ASSERT_EQ(first.size(), second.size());
    // Outer IV, key block and everything after differ; the extensions do not.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + outerIvAt, second.begin()));
    // Sixteen bytes are compared at each offset, so two independent random draws matching there by
    // chance is not a practical concern.
    for (const std::size_t at : {outerIvAt, keyBlockAt, keyBlockHmacAt, ciphertextAt})
        EXPECT_FALSE(std::equal(first.begin() + at, first.begin() + at + 16, second.begin() + at))
            << "offset " << at;
}

TEST(ShortReads, TricklingSourceGivesTheSameFileAndPlaintext)
{
    const Bytes plain = pattern(2 * 65536 + 100);
    const Bytes reference = encryptWithKnownDraws(plain, password);

    // Reads of 7 bytes never line up with 16-byte blocks, so the engine must gather partial blocks
    // across many reads and still write the reference file exactly.
    TricklingSource trickle(plain, 7);
    MemorySink sink;
    FixedRandom draws = knownDraws();
    encryptStream(trickle, sink, password, bufferSize, draws);
    EXPECT_EQ(sink.bytes(), reference);

    TricklingSource encrypted(reference, 7);
    MemorySink plainSink;
    // The file's exact length is passed as known, the same as for a file on disk, even though the
    // reads arrive in 7-byte pieces.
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
    // Joining before the std::thread is destroyed is required, since destroying a joinable thread
    // calls std::terminate; the read end is closed only after the writer is done with the pipe.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(sink.bytes(), encryptWithKnownDraws(plain, password));
}

// Counts the calls: the engine's cost must not grow with calls per block.
class CallCountingSink : public ByteSink {
public:
    // Discards the bytes and keeps only the count, so the test measures the number of calls and
    // not their contents.
    void write(const std::uint8_t*, std::size_t) override { ++writes_; }
    std::size_t writes() const { return writes_; }

private:
    std::size_t writes_ = 0;
};

TEST(ShortReads, ReadsAndWritesGoInWholeChunks)
{
    const Bytes plain = pattern(10 * 65536 - 7);
    // For example, with a 65536-byte chunk, (10 * 65536 - 7) / 65536 = 9 whole chunks, plus one
    // for the partial tail, gives 10.
    const std::size_t chunks = plain.size() / bufferSize + 1;

    // The source is allowed to return the whole input in one read, so the read count reflects only
    // how often the engine asks, not how the source splits data.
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
    // Decryption is allowed one write fewer than encryption, since only encryption writes a
    // header.
    EXPECT_LE(decrypted.writes(), chunks + 2);
}

// A caller may hand over a stream that goes on after the file (a pipe that
// carries more): the decryptor must take exactly the length it was given.
TEST(ShortReads, DecryptorConsumesExactlyTheGivenLength)
{
    const Bytes plain = pattern(70000);
    Bytes stream = encrypt(plain, password);
    const std::size_t length = stream.size();
    // Pads the stream with 3 * bufferSize bytes of 0xEE after the real file; a decryptor that read
    // past the given length would consume them.
    stream.resize(length + 3 * bufferSize, 0xEE);
    // Reads of at most 5000 bytes make the file's end fall inside a read, so the engine must ask
    // for no more than the bytes that remain.
    TricklingSource source(stream, 5000);
    MemorySink sink;
    decryptStream(source, sink, password, bufferSize, length);
    EXPECT_EQ(sink.bytes(), plain);
    EXPECT_EQ(source.position(), length);
}

// Sizes that are not whole blocks get each direction's own text (the
// decryptor's has no full stop); sizes the engine cannot serve, from a little
// above its limit to the top of size_t, where the output buffer's size would
// wrap, are refused alike.
TEST(Arguments, BadChunkSizeIsRefusedBeforeAnyIo)
{
    // The decrypting entry points give this text as it is; the encrypting ones add a full stop.
    const std::string notWholeBlocks = "Buffer size must be a multiple of AES block size";
    const std::string tooLarge = "Buffer size must not exceed 256 MiB.";
    // (256 << 20) + 16 is the smallest multiple of 16 above the limit, and max - 15 is a multiple
    // of 16 as well, so both reach the size check. Max itself is not a multiple of 16 and gets the
    // whole-block text, as zero does.
    const struct {
        std::size_t chunk;
        std::string encryptMessage;
        std::string decryptMessage;
    } cases[] = {
        {0, notWholeBlocks + ".", notWholeBlocks},
        {8, notWholeBlocks + ".", notWholeBlocks},
        {100, notWholeBlocks + ".", notWholeBlocks},
        {65535, notWholeBlocks + ".", notWholeBlocks},
        {(std::size_t{256} << 20) + 16, tooLarge, tooLarge},
        {std::size_t{1} << 40, tooLarge, tooLarge},
        {std::numeric_limits<std::size_t>::max() - 15, tooLarge, tooLarge},
        {std::numeric_limits<std::size_t>::max(), notWholeBlocks + ".", notWholeBlocks},
    };
    // Every entry point that takes a chunk size, in both directions; the
    // readers with the file's length and without it.
    using Call = std::function<void(ByteSource&, ByteSink&, std::size_t)>;
    // A 20-byte plaintext keeps each call short. Its file's length is captured by the lambdas that
    // take a known length.
    const Bytes file = encrypt(pattern(20), password);
    const std::uint64_t length = file.size();
    const struct {
        const char* name;
        bool encrypts;
        Call call;
    } entryPoints[] = {
        {"encryptStream", true,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) { encryptStream(in, out, password, chunk); }},
        {"encryptStreamV3", true,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) {
             encryptStreamV3(in, out, password, chunk, 1);
         }},
        {"decryptStream", false,
         [length](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptStream(in, out, password, chunk, length);
         }},
        {"decryptStream, unknown length", false,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptStream(in, out, password, chunk, unknownLength);
         }},
        {"decryptAnyVersion", false,
         [length](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptAnyVersion(in, out, password, chunk, length);
         }},
        {"decryptAnyVersion, unknown length", false,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptAnyVersion(in, out, password, chunk, unknownLength);
         }},
        {"verifyAnyVersion", false,
         [length](ByteSource& in, ByteSink&, std::size_t chunk) {
             verifyAnyVersion(in, password, chunk, length);
         }},
        {"verifyAnyVersion, unknown length", false,
         [](ByteSource& in, ByteSink&, std::size_t chunk) {
             verifyAnyVersion(in, password, chunk, unknownLength);
         }},
        // The pipeline sizes its pool from the chunk size: it must refuse first.
        {"encryptStreamParallel", true,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) {
             encryptStreamParallel(in, out, password, {chunk, StreamOptions::Threads::pipeline});
         }},
        {"encryptStreamV3Parallel", true,
         [](ByteSource& in, ByteSink& out, std::size_t chunk) {
             encryptStreamV3Parallel(in, out, password, 1, {chunk, StreamOptions::Threads::pipeline});
         }},
        {"decryptStreamParallel", false,
         [length](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptStreamParallel(in, out, password, length, {chunk, StreamOptions::Threads::pipeline});
         }},
        {"decryptAnyVersionParallel", false,
         [length](ByteSource& in, ByteSink& out, std::size_t chunk) {
             decryptAnyVersionParallel(in, out, password, length, {chunk, StreamOptions::Threads::pipeline});
         }},
    };
    for (const auto& each : cases) {
        for (const auto& entry : entryPoints) {
            SCOPED_TRACE(std::string(entry.name) + ", chunk " + std::to_string(each.chunk));
            // Encrypting entry points get plaintext; the others get a valid file, so a wrong chunk
            // size is the only thing that can be refused.
            MemorySource source(entry.encrypts ? pattern(20) : file);
            MemorySink sink;
            try {
                entry.call(source, sink, each.chunk);
                ADD_FAILURE() << "accepted";
            } catch (const CipherError& error) {
                EXPECT_EQ(error.what(), entry.encrypts ? each.encryptMessage : each.decryptMessage);
                EXPECT_EQ(error.kind(), CipherError::Kind::badArgument);
            }
            // A position of zero and an empty sink show that the refusal came before any read or
            // write.
            EXPECT_EQ(source.position(), 0u);
            EXPECT_TRUE(sink.bytes().empty());
        }
    }
}

// The limit itself is served.
TEST(Arguments, LargestChunkSizeIsAccepted)
{
    // Exactly 256 MiB is a multiple of 16 and is returned unchanged, so the refusal starts only
    // above it.
    EXPECT_EQ(operations::checkedChunkSize(std::size_t{256} << 20, "refused"), std::size_t{256} << 20);
    EXPECT_EQ(operations::maxChunkSize, std::size_t{256} << 20) << "the refusal's text names the limit";
}

// Concatenates unit the given number of times; zero times gives an empty string.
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
    // maxPassLen copies of a 4-byte character is four times as many bytes as maxPassLen copies of
    // "a", and both must pass, because the limit counts code points and not bytes.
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
    // The two cases of length maxPassLen + 1 mirror the two longest accepted passwords, one
    // character past the limit in each.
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
        // The same streams serve both directions of each case; since each refusal has to come
        // before any I/O, they are still untouched when the second direction runs.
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
        // Both positions are unsigned, so their sum is zero only when each one is zero.
        EXPECT_EQ(plainSource.position() + fileSource.position(), 0u);
        EXPECT_TRUE(encrypted.bytes().empty() && decrypted.bytes().empty());
    }
}

// Stream failures stay I/O failures: callers tell "bad file" from "bad disk".
TEST(IoFaults, StreamFailuresAreIoErrorsNotCipherErrors)
{
    const Bytes plain = pattern(200000);
    const Bytes file = encrypt(plain, password);
    // Each failing stream gets the same offset: 0, 100 and 70000, the last lying past the first
    // 65536 bytes.
    for (const std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{70000}}) {
        FailingSource failingPlain(plain, at);
        MemorySink sink;
        // Each of the four calls must let the IoError through; a CipherError or no exception at
        // all fails the test.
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
