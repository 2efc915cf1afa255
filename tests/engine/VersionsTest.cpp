// Versions 0 to 3: the shared known-answer files, the version 3 writer, the
// any-version reader with and without the input's length, and the damage
// tables for a small version 3 and a small version 0 file.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <unistd.h>

#include "support/EngineHelpers.h"
#include "Vendrillon/crypto/openssl.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
using Kind = CipherError::Kind;

namespace {

// Expected messages, compared by exact text with outcome.error and error.what(). Any change of
// wording in the engine has to be made here too, or every row that uses the message fails.
const char* const notAesCrypt = "File is corrupted or not an AES Crypt (or Vendrillon) file.";
const char* const corrupted = "File is corrupted.";
const char* const wrongVersion = "Vendrillon is only compatible with version 2 of the AES Crypt file format.";
const char* const unknownVersion = "Vendrillon reads only versions 0 to 3 of the AES Crypt file format.";
const char* const wrongPassword = "Wrong password (or file is corrupted).";
const char* const badHmac = "Bad HMAC (file is corrupted).";
const char* const badPadding = "Bad padding (file is corrupted).";
// writerIterations is thrown for a count passed to the writer, fileIterations for a count read
// from a file; the tests check that each path raises its own.
const char* const writerIterations = "Iteration count must be between 1 and 5000000.";
const char* const fileIterations = "Iteration count out of range (file is corrupted).";

// Password for the files made in this test; the version answer records carry their own passwords.
constexpr std::string_view password = "Tandemvale";
// Must stay 24 bytes long, because v3IterationsAt and the offsets after it assume a CREATED_BY
// value of that length.
constexpr std::string_view engineCreatedBy = "Orvelle Tandemvale 2.0.5";

// Returns the first `length` bytes. No bound is checked, so `length` must not exceed file.size().
Bytes cut(const Bytes& file, std::size_t length)
{
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

// Takes the file by value and inverts every bit of one byte. at() throws std::out_of_range for an
// offset past the end, so a wrong offset fails the test loudly.
Bytes flipped(Bytes file, std::size_t at)
{
    file.at(at) ^= 0xFF;
    return file;
}

Bytes vectorFile(const Record& vector)
{
    return fromHex(vector.at("file"));
}

// Parses the record's decimal "iterations" field; stoul throws on text that is not a number.
std::uint32_t iterationsOf(const Record& vector)
{
    return static_cast<std::uint32_t>(std::stoul(vector.at("iterations")));
}

// Where the version 3 files of this engine (CREATED_BY of 24 bytes, no
// container extension) keep their fields.
constexpr std::size_t v3IterationsAt = 5 + 2 + 35 + 2;
// 44 + the 4 bytes of the count = 48.
constexpr std::size_t v3OuterIvAt = v3IterationsAt + 4;
// 48 + 16 + 48 + 32 = 144, where the data ciphertext starts and where v3WithPlainBlocks cuts.
constexpr std::size_t v3CiphertextAt = v3OuterIvAt + 16 + 48 + 32;

TEST(VersionVectors, EveryFileDecryptsToItsPlaintextWithOrWithoutItsLength)
{
    // The answer set holds 13 records. rejections() and smallFiles() pick records 9 and 10 by
    // index, so reordering the set changes what they test.
    ASSERT_EQ(versionAnswers().files.size(), 13u);
    std::set<unsigned> versionsSeen;
    for (const Record& vector : versionAnswers().files) {
        const unsigned version = static_cast<unsigned>(std::stoul(vector.at("version")));
        versionsSeen.insert(version);
        // Three ways in: length known with a lent buffer, and no length both read and lent. Known
        // length with a read feed is not among them.
        for (const auto& [length, feed] :
             {std::pair{Length::known, Feed::lent}, std::pair{Length::unknown, Feed::read},
              std::pair{Length::unknown, Feed::lent}}) {
            // A chunk of 16 bytes, one AES block, is the smallest, so every block boundary in the
            // file is also a read boundary.
            const Outcome outcome = decryptAny(vectorFile(vector), vector.at("password"), 16, length, feed);
            EXPECT_TRUE(outcome.succeeded()) << outcome.error;
            EXPECT_EQ(outcome.written, fromHex(vector.at("plaintext"))) << vector.at("file");
            EXPECT_EQ(outcome.version, version);
            EXPECT_EQ(verifyAny(vectorFile(vector), vector.at("password"), 16, length, feed).version,
                      version);
        }
    }
    // No record is version 2. If one is added, this set check fails.
    EXPECT_EQ(versionsSeen, (std::set<unsigned>{0, 1, 3}));
}

TEST(VersionVectors, Version3WriterReproducesEachFileFromTheSameDraws)
{
    for (const Record& vector : versionAnswers().files) {
        // Only version 3 records are compared with the writer's output; versions 0 and 1 are only
        // read.
        if (vector.at("version") != "3")
            continue;
        // The output must not depend on the chunk size: one block at a time and bufferSize must
        // give the same bytes.
        for (const std::size_t chunk : {std::size_t{16}, bufferSize}) {
            EXPECT_EQ(encryptV3WithKnownDraws(fromHex(vector.at("plaintext")), vector.at("password"),
                                              iterationsOf(vector), chunk),
                      vectorFile(vector))
                << vector.at("plaintext") << ", chunk " << chunk;
        }
    }
}

// decryptStream keeps to version 2, whatever the file; below version 2's
// minimum of 136 bytes it does not even look at the version.
TEST(VersionVectors, DecryptStreamStillRefusesTheOtherVersions)
{
    for (const Record& vector : versionAnswers().files) {
        const Bytes file = vectorFile(vector);
        const Outcome outcome = decrypt(file, vector.at("password"));
        // Every record shorter than 136 bytes must fail as notAesCrypt, and every longer one as
        // unsupportedVersion. Nothing is written in either case.
        const bool tooShort = file.size() < 136;
        EXPECT_EQ(outcome.error, tooShort ? notAesCrypt : wrongVersion) << vector.at("file");
        EXPECT_EQ(outcome.kind, tooShort ? Kind::notAesCrypt : Kind::unsupportedVersion);
        EXPECT_TRUE(outcome.written.empty());
    }
}

TEST(Version3Writer, RoundTripsEverySizeAroundBlocksAndChunks)
{
    // For chunk 16, the sizes chunk - 1, chunk and chunk + 1 repeat 15, 16 and 17. The repeats are
    // harmless and keep the list the same for every chunk.
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{48}, std::size_t{4096}}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                       std::size_t{17}, chunk - 1, chunk, chunk + 1}) {
            const Bytes plain = pattern(size);
            MemorySource source(plain);
            MemorySink sink;
            // A count of 1 keeps the key derivation cheap, so the loops stay fast.
            encryptStreamV3(source, sink, password, chunk, 1);
            const Bytes& file = sink.bytes();
            // PKCS#7 always adds a pad, a whole block for whole blocks.
            EXPECT_EQ(file.size(), v3CiphertextAt + 16 * (size / 16 + 1) + 32) << size;
            // Byte 3, right after "AES", holds the version.
            EXPECT_EQ(file[3], 3);
            for (const auto& [length, feed] :
                 {std::pair{Length::known, Feed::lent}, std::pair{Length::unknown, Feed::read}}) {
                const Outcome outcome = decryptAny(file, password, chunk, length, feed);
                EXPECT_TRUE(outcome.succeeded()) << size << ", chunk " << chunk << ": " << outcome.error;
                EXPECT_EQ(outcome.written, plain) << size << ", chunk " << chunk;
                EXPECT_EQ(outcome.version, 3u);
            }
        }
    }
}

// Writes `bytes` into a pipe in short pieces from another thread, so that
// reads return short, and hands the reading end to `read`.
template <typename Read>
void throughPipe(const Bytes& bytes, Read&& read)
{
    // pipe() fills fds[0] with the read end and fds[1] with the write end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Closing fds[1] when done is what lets the reader see end of input; without it, the read
    // would block for ever. `bytes` and `fds` are captured by reference and stay alive until the
    // join.
    std::thread writer([&] {
        // Pieces of 4000 bytes: 300001 bytes make 75 whole pieces and a last piece of 1 byte.
        for (std::size_t at = 0; at < bytes.size(); at += 4000)
            DescriptorSink(fds[1]).write(bytes.data() + at, std::min<std::size_t>(4000, bytes.size() - at));
        ::close(fds[1]);
    });
    DescriptorSource source(fds[0]);
    read(source);
    // Joined only after `read` has returned, and the read end is closed last of all.
    writer.join();
    ::close(fds[0]);
}

TEST(Version3Writer, PipesInBothDirections)
{
    // 300001 is not a multiple of 16, of 4000 or of bufferSize, so short reads fall inside blocks
    // and the last read is short.
    const Bytes plain = pattern(300001);
    MemorySink encrypted;
    throughPipe(plain, [&](ByteSource& source) {
        // Both encryptions start from the same known draws, so the file fed through the pipe must
        // equal the one encrypted from memory byte for byte.
        FixedRandom draws = knownDraws();
        encryptStreamV3(source, encrypted, password, bufferSize, 1, draws);
    });
    MemorySource whole(plain);
    MemorySink reference;
    FixedRandom draws = knownDraws();
    encryptStreamV3(whole, reference, password, bufferSize, 1, draws);
    EXPECT_EQ(encrypted.bytes(), reference.bytes());

    MemorySink decrypted;
    throughPipe(encrypted.bytes(), [&](ByteSource& source) {
        // unknownLength, as from a pipe. The reader returns the version it found, which must be 3.
        EXPECT_EQ(decryptAnyVersion(source, decrypted, password, bufferSize, unknownLength), 3u);
    });
    EXPECT_EQ(decrypted.bytes(), plain);
}

TEST(Version3Writer, WritesTheEngineNameAndTheCountAndDrawsLikeVersion2)
{
    MemorySource source(pattern(20));
    MemorySink sink;
    FixedRandom draws = knownDraws();
    encryptStreamV3(source, sink, password, bufferSize, 1000, draws);
    // A string_view with an explicit length of 48 is needed because the literal holds NUL bytes.
    // 0x23 = 35 is the 11 bytes of "CREATED_BY" and its NUL plus the 24-byte name. The last four
    // bytes, 00 00 03 E8, are the count 1000 in big-endian.
    const Bytes expectedStart = bytesOf(std::string_view("AES\x03\x00\x00\x23"
                                                         "CREATED_BY\0Orvelle Tandemvale 2.0.5"
                                                         "\x00\x00\x00\x00\x03\xE8",
                                                         v3OuterIvAt));
    EXPECT_EQ(cut(sink.bytes(), v3OuterIvAt), expectedStart);
    // Three draws of 16, 16 and 32 bytes. v3WithPlainBlocks uses bytes 16 to 31 of the known draws
    // as the data IV and bytes 32 to 63 as the data key.
    EXPECT_EQ(draws.drawSizes(), (std::vector<std::size_t>{16, 16, 32}));
    // The version 2 writer is unchanged beside it.
    EXPECT_EQ(encryptWithKnownDraws(pattern(20), password)[3], 2);
}

TEST(Version3Writer, IterationCountOutsideItsRangeIsRefusedBeforeAnyIo)
{
    // 0, maxIterations + 1 and the largest uint32 value all lie outside the range and must each be
    // refused.
    for (const std::uint32_t iterations : {std::uint32_t{0}, maxIterations + 1, std::uint32_t{0xFFFFFFFF}}) {
        MemorySource source(pattern(20));
        MemorySink sink;
        try {
            encryptStreamV3(source, sink, password, bufferSize, iterations);
            ADD_FAILURE() << "accepted " << iterations;
        } catch (const CipherError& error) {
            EXPECT_STREQ(error.what(), writerIterations);
            EXPECT_EQ(error.kind(), Kind::iterationsOutOfRange);
        }
        // A position of 0 and an empty sink show that the check comes before any read or write.
        EXPECT_EQ(source.position(), 0u);
        EXPECT_TRUE(sink.bytes().empty());
    }
    // Pins the range constants, which writerIterations spells out in text.
    EXPECT_EQ(minIterations, 1u);
    EXPECT_EQ(defaultIterations, 300000u);
    EXPECT_EQ(maxIterations, 5000000u);
}

// Writes the count big-endian at `at`: 1000 becomes 00 00 03 E8. The default offset fits files
// with the 24-byte name; other CREATED_BY lengths must pass their own offset.
Bytes withIterations(Bytes file, std::uint32_t iterations, std::size_t at = v3IterationsAt)
{
    for (std::size_t i = 0; i < 4; ++i)
        file[at + i] = static_cast<std::uint8_t>(iterations >> (24 - 8 * i));
    return file;
}

// A version 3 file with the known draws' keys around any ciphertext
// plaintext (whole blocks, padded or not as the caller chooses) and a valid
// data HMAC: the only way to reach the padding check.
Bytes v3WithPlainBlocks(const Bytes& blocks)
{
    // Empty plaintext is encrypted only to get the header, the outer IV and the key fields for the
    // known draws. Everything from byte 144 on is dropped.
    const Bytes empty = encryptV3WithKnownDraws({}, password, 1, bufferSize, engineCreatedBy);
    Bytes file = cut(empty, v3CiphertextAt);
    const Bytes draws = knownDrawBytes();
    const std::uint8_t* const dataIv = draws.data() + 16;
    const std::uint8_t* const dataKey = draws.data() + 32;
    // `blocks` must be a whole number of 16-byte blocks. The output buffer is the same size and no
    // finishing step is called, so the caller's bytes, a bad pad included, are encrypted exactly
    // as given.
    crypto::AesCbc cipher(crypto::Direction::encrypt, dataKey, dataIv);
    Bytes ciphertext(blocks.size());
    cipher.update(blocks.data(), blocks.size(), ciphertext.data());
    // The HMAC is taken over the new ciphertext with the data key, so authentication passes and
    // only the padding check is left to fail.
    crypto::HmacSha256 mac(dataKey, 32);
    mac.update(ciphertext.data(), ciphertext.size());
    const auto tag = mac.finish();
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    file.insert(file.end(), tag.bytes().begin(), tag.bytes().end());
    return file;
}

Bytes blockEndingIn(std::uint8_t last)
{
    Bytes block = pattern(16);
    // Sets only the last byte, which is the one a pad length is read from; the other 15 come from
    // pattern().
    block[15] = last;
    return block;
}

// `kept` bytes of plaintext and a whole PKCS#7 pad: 16 - kept bytes of 16 - kept.
Bytes paddedBlock(std::size_t kept)
{
    Bytes block = pattern(16);
    // For kept 11, bytes 11 to 15 become 5. For kept 0, the whole block is 16 bytes of 0x10.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(kept), block.end(),
              static_cast<std::uint8_t>(16 - kept));
    return block;
}

TEST(Version3Reader, EveryWholePadIsTakenOff)
{
    // kept 0 is a block made only of pad, so its expected plaintext is empty.
    for (std::size_t kept = 0; kept < 16; ++kept) {
        const Bytes file = v3WithPlainBlocks(paddedBlock(kept));
        const Outcome outcome = decryptAny(file, password);
        EXPECT_TRUE(outcome.succeeded()) << kept << ": " << outcome.error;
        // The first `kept` bytes of the same block are what must be left once the pad is removed.
        EXPECT_EQ(outcome.written, cut(paddedBlock(kept), kept)) << kept;
        EXPECT_TRUE(verifyAny(file, password).succeeded()) << kept;
    }
}

// Last blocks whose pad is wrong, under a valid data HMAC: a last byte out of
// range (alone, or repeated as if it were a pad), or a pad of which one byte differs (at its start, in its middle,
// next to its last byte). Each is refused alone and after a good block, on
// every path; of the plaintext only the blocks before the last are written,
// as the format's streaming reader writes them before the HMAC is read.
TEST(Version3Reader, PadWrongInAnyByteIsRefusedOnEveryPath)
{
    // Returns a copy of the block with one byte replaced; at() checks the offset.
    const auto withByte = [](Bytes block, std::size_t at, std::uint8_t value) {
        block.at(at) = value;
        return block;
    };
    const struct {
        const char* name;
        Bytes last;
    } badPads[] = {
        {"last byte 0", blockEndingIn(0)},
        {"last byte 17", blockEndingIn(17)},
        {"last byte 255", blockEndingIn(255)},
        {"sixteen bytes 11", Bytes(16, 0x11)},
        {"sixteen bytes FF", Bytes(16, 0xFF)},
        {"05 05 09 05 05", withByte(paddedBlock(11), 13, 9)},
        {"pad of 5, its first byte 04", withByte(paddedBlock(11), 11, 4)},
        {"pad of 5, next to its last 00", withByte(paddedBlock(11), 14, 0)},
        {"pad of 2 as 03 02", withByte(paddedBlock(14), 14, 3)},
        {"pad of 16, its first byte 11", withByte(paddedBlock(0), 0, 0x11)},
        {"pad of 16, its eighth byte 00", withByte(paddedBlock(0), 7, 0)},
    };
    // Two good blocks. In the second case they come before the bad last block, 48 bytes in all.
    const Bytes good = pattern(32);
    for (const auto& pad : badPads) {
        Bytes afterGood = good;
        afterGood.insert(afterGood.end(), pad.last.begin(), pad.last.end());
        // Alone, the bad block must leave nothing written; after the good blocks, exactly those 32
        // bytes.
        for (const auto& [blocks, written] : {std::pair{pad.last, Bytes{}}, std::pair{afterGood, good}}) {
            const Bytes file = v3WithPlainBlocks(blocks);
            const std::string what = std::string(pad.name) + ", " + std::to_string(blocks.size()) + " bytes";
            for (const Length length : {Length::known, Length::unknown}) {
                for (const Feed feed : {Feed::lent, Feed::read}) {
                    // The threading variants are run only for decrypting; verifying is checked
                    // once per length and feed.
                    for (const Threads threads : {Threads::one, Threads::pipeline}) {
                        const Outcome outcome = decryptAny(file, password, 16, length, feed, threads);
                        EXPECT_EQ(outcome.error, badPadding) << what;
                        EXPECT_EQ(outcome.kind, Kind::badPadding) << what;
                        EXPECT_EQ(outcome.written, written) << what;
                    }
                    const Outcome verified = verifyAny(file, password, 16, length, feed);
                    EXPECT_EQ(verified.error, badPadding) << what << ", verified";
                    EXPECT_EQ(verified.kind, Kind::badPadding) << what << ", verified";
                }
            }
            // The padding is looked at only once the data HMAC has passed.
            EXPECT_EQ(decryptAny(flipped(file, file.size() - 1), password).error, badHmac) << what;
            EXPECT_EQ(verifyAny(flipped(file, file.size() - 1), password).error, badHmac) << what;
        }
    }
}

// Refused from the header alone: the input ends right after the count, so
// a reader that went on to the outer IV, let alone to a key derivation of
// billions of rounds, would end with a short read instead. The long
// CREATED_BY value keeps what is left longer than version 3's shortest
// file, so that a reader without the length gets as far as the count too.
TEST(Version3Reader, IterationCountOutOfRangeIsRefusedFromTheHeaderAlone)
{
    // With 200 bytes of 'c', countAt = 5 + 2 + 10 + 1 + 200 + 2 = 220, so headerOnly is 224 bytes
    // long.
    const std::string createdBy(200, 'c');
    const Bytes file = encryptV3WithKnownDraws(pattern(40), password, 1, bufferSize, createdBy);
    const std::size_t countAt = 5 + 2 + std::string_view("CREATED_BY").size() + 1 + createdBy.size() + 2;
    using Reader = std::function<void(ByteSource&, std::uint64_t, MemorySink&)>;
    // The sink is used only by the two decrypting readers; the other two ignore it.
    const std::pair<const char*, Reader> readers[] = {
        {"decryptAnyVersion",
         [](ByteSource& in, std::uint64_t length, MemorySink& out) {
             decryptAnyVersion(in, out, password, bufferSize, length);
         }},
        {"decryptAnyVersionParallel",
         [](ByteSource& in, std::uint64_t length, MemorySink& out) {
             decryptAnyVersionParallel(in, out, password, length, inPipeline(4096));
         }},
        {"verifyAnyVersion", [](ByteSource& in, std::uint64_t length,
                                MemorySink&) { verifyAnyVersion(in, password, 16, length); }},
        {"inspectHeader",
         [](ByteSource& in, std::uint64_t length, MemorySink&) { inspectHeader(in, length); }},
    };
    for (const std::uint32_t iterations : {std::uint32_t{0}, maxIterations + 1, std::uint32_t{0xFFFFFFFF}}) {
        // The count is replaced first. Then the file is cut right after the count's four bytes, so
        // no byte of the outer IV is left.
        const Bytes headerOnly = cut(withIterations(file, iterations, countAt), countAt + 4);
        for (const auto& [name, read] : readers) {
            // The known length is the whole file's size, more than the 224 bytes present. A reader
            // that trusted it and read past the count would end with a short read instead of the
            // count error.
            for (const std::uint64_t length : {std::uint64_t{file.size()}, unknownLength}) {
                for (const Feed feed : {Feed::lent, Feed::read}) {
                    const std::string what = std::string(name) + ", count " + std::to_string(iterations)
                                             + (length == unknownLength ? ", no length" : "")
                                             + (feed == Feed::read ? ", read" : ", lent");
                    MemorySource lender(headerOnly);
                    TricklingSource reader(headerOnly, 1000);
                    // The cast gives both branches of ?: the same type, so one reference can name
                    // either source.
                    ByteSource& source = feed == Feed::lent ? static_cast<ByteSource&>(lender) : reader;
                    MemorySink sink;
                    try {
                        read(source, length, sink);
                        ADD_FAILURE() << what << ": accepted";
                    } catch (const CipherError& error) {
                        EXPECT_EQ(error.kind(), Kind::iterationsOutOfRange) << what << ": " << error.what();
                        EXPECT_STREQ(error.what(), fileIterations) << what;
                    }
                    // Holds for all four readers, including the two that never write.
                    EXPECT_TRUE(sink.bytes().empty()) << what;
                }
            }
        }
    }
}

// Rows of the any-version reader: what each malformed input ends with, its
// kind, and whether the sink stays empty. Each row holds for every chunk
// size, as well without the length (as from a pipe), and for verifying.
struct Rejection {
    // Labels the row in failure output.
    const char* name;
    Bytes input;
    std::string_view password;
    const char* message;
    Kind kind;
    // When false, the written bytes are not checked, because some plaintext may already be out
    // before the failure is found.
    bool sinkEmpty;
};

std::vector<Rejection> rejections()
{
    // 40 bytes of plaintext pad to 48, so the file is 144 + 48 + 32 = 224 bytes.
    const Bytes v3 = encryptV3WithKnownDraws(pattern(40), password, 1, bufferSize, engineCreatedBy);
    // Records 9 and 10 are taken as the version 0 and version 1 files; the "Hello" passwords below
    // assume those records.
    const Record& v0Vector = versionAnswers().files.at(9);
    const Record& v1Vector = versionAnswers().files.at(10);
    const Bytes v0 = vectorFile(v0Vector), v1 = vectorFile(v1Vector);
    Bytes unknown4 = v3, unknownFF = v3;
    // Byte 3 is the version: 4 and 0xFF are both past 3.
    unknown4[3] = 4;
    unknownFF[3] = 0xFF;
    // One bad block alone, so nothing is written. padding17 puts a good block first, which is why
    // its row expects a non-empty sink.
    const Bytes padding0 = v3WithPlainBlocks(blockEndingIn(0));
    const Bytes padding17 = v3WithPlainBlocks([] {
        Bytes blocks = pattern(16);
        const Bytes last = blockEndingIn(17);
        blocks.insert(blocks.end(), last.begin(), last.end());
        return blocks;
    }());
    return {
        {"empty input", {}, password, notAesCrypt, Kind::notAesCrypt, true},
        {"52 bytes, below any version", cut(v0, 52), "Hello", notAesCrypt, Kind::notAesCrypt, true},
        {"version 3 of 154 bytes", cut(v3, 154), password, notAesCrypt, Kind::notAesCrypt, true},
        {"version 1 of 133 bytes", cut(v1, 133), "Hello", notAesCrypt, Kind::notAesCrypt, true},
        {"version 4", unknown4, password, unknownVersion, Kind::unknownVersion, true},
        {"version FF", unknownFF, password, unknownVersion, Kind::unknownVersion, true},
        {"iteration count 0", withIterations(v3, 0), password, fileIterations, Kind::iterationsOutOfRange,
         true},
        {"iteration count 5000001", withIterations(v3, maxIterations + 1), password, fileIterations,
         Kind::iterationsOutOfRange, true},
        {"iteration count FFFFFFFF", withIterations(v3, 0xFFFFFFFF), password, fileIterations,
         Kind::iterationsOutOfRange, true},
        {"another iteration count", withIterations(v3, 2), password, wrongPassword,
         Kind::wrongPasswordOrDamaged, true},
        {"version 3, wrong password", v3, "tandemvale", wrongPassword, Kind::wrongPasswordOrDamaged, true},
        {"version 3, changed key block", flipped(v3, v3OuterIvAt + 20), password, wrongPassword,
         Kind::wrongPasswordOrDamaged, true},
        {"version 3, changed ciphertext", flipped(v3, v3CiphertextAt), password, badHmac, Kind::damaged,
         false},
        {"version 3, changed last block", flipped(v3, v3.size() - 33), password, badHmac, Kind::damaged,
         false},
        {"version 3, changed data HMAC", flipped(v3, v3.size() - 1), password, badHmac, Kind::damaged, false},
        {"version 3, cut by 16", cut(v3, v3.size() - 16), password, badHmac, Kind::damaged, false},
        {"version 3, cut by 1", cut(v3, v3.size() - 1), password, corrupted, Kind::damaged, false},
        {"version 3, pad byte 0", padding0, password, badPadding, Kind::badPadding, true},
        {"version 3, pad byte 17", padding17, password, badPadding, Kind::badPadding, false},
        {"version 3, no ciphertext", v3WithPlainBlocks({}), password, badPadding, Kind::badPadding, true},
        {"version 0, wrong password", v0, "hello", wrongPassword, Kind::wrongPasswordOrDamaged, false},
        {"version 0, changed ciphertext", flipped(v0, 21), "Hello", wrongPassword,
         Kind::wrongPasswordOrDamaged, false},
        {"version 0, cut by 1", cut(v0, v0.size() - 1), "Hello", corrupted, Kind::damaged, false},
        {"version 1, wrong password", v1, "hello", wrongPassword, Kind::wrongPasswordOrDamaged, true},
        {"version 1, changed ciphertext", flipped(v1, 5 + 16 + 48 + 32), "Hello", badHmac, Kind::damaged,
         false},
    };
}

TEST(AnyVersionRejections, EachMalformedInputGetsItsMessageAndKind)
{
    for (const Rejection& rejection : rejections()) {
        // Each row is tried with 3 chunk sizes and 2 length modes, 6 runs in all, each also on
        // threads and when verifying.
        for (const std::size_t chunk : {std::size_t{16}, std::size_t{48}, bufferSize}) {
            for (const Length length : {Length::known, Length::unknown}) {
                const Outcome outcome =
                    decryptAny(rejection.input, rejection.password, chunk, length, Feed::read);
                EXPECT_EQ(outcome.error, rejection.message) << rejection.name;
                EXPECT_EQ(outcome.kind, rejection.kind) << rejection.name;
                if (rejection.sinkEmpty) {
                    EXPECT_TRUE(outcome.written.empty()) << rejection.name;
                }
                // The whole outcome on threads, written bytes included, must equal the one-thread
                // outcome.
                const Outcome onThreads = decryptAny(rejection.input, rejection.password, chunk, length,
                                                     Feed::read, Threads::pipeline);
                EXPECT_EQ(onThreads, outcome) << rejection.name << ", on threads";
                EXPECT_EQ(onThreads.kind, rejection.kind) << rejection.name << ", on threads";
                // Verifying is compared only by message and kind, since it writes no plaintext.
                const Outcome verified =
                    verifyAny(rejection.input, rejection.password, chunk, length, Feed::read);
                EXPECT_EQ(verified.error, rejection.message) << rejection.name << ", verified";
                EXPECT_EQ(verified.kind, rejection.kind) << rejection.name << ", verified";
            }
        }
    }
}

// A damaged file never crashes the reader and never passes with a wrong
// plaintext; and how it fails, down to the bytes written, is the same for
// every chunk size, lent or read, without the length as with it, and on the
// pipeline's threads as on one.
void expectSameOutcomeEverywhere(const Bytes& input, std::string_view passw, const Bytes& plain,
                                 const std::string& what)
{
    // Every message a reader may end with. Any other text means an unexpected failure path, such
    // as an exception from outside the format checks.
    static const std::set<std::string> messages{notAesCrypt, corrupted,  unknownVersion, wrongPassword,
                                                badHmac,     badPadding, fileIterations};
    // Reference outcome with bufferSize and the defaults; every other path below must equal it.
    const Outcome outcome = decryptAny(input, passw, bufferSize);
    // A flipped byte may leave the file readable; success then counts only if it gives the exact
    // plaintext.
    if (outcome.succeeded())
        EXPECT_EQ(outcome.written, plain) << what;
    else
        EXPECT_EQ(messages.count(outcome.error), 1u) << what << ": " << outcome.error;
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{48}, bufferSize}) {
        EXPECT_EQ(decryptAny(input, passw, chunk, Length::known, Feed::read), outcome)
            << what << ", chunk " << chunk;
        EXPECT_EQ(decryptAny(input, passw, chunk, Length::unknown, Feed::read), outcome)
            << what << ", pipe, chunk " << chunk;
    }
    EXPECT_EQ(decryptAny(input, passw, 48, Length::known, Feed::read, Threads::pipeline), outcome)
        << what << ", on threads";
    // Verifying ends the same way, with nothing written.
    const Outcome verified{outcome.error, {}};
    // `verified` carries the reference error with no written bytes.
    EXPECT_EQ(verifyAny(input, passw, 16), verified) << what << ", verified";
    EXPECT_EQ(verifyAny(input, passw, 48, Length::unknown, Feed::read), verified)
        << what << ", verified from a pipe";
}

struct SmallFile {
    const char* name;
    Bytes file;
    std::string_view password;
    Bytes plain;
    std::optional<std::size_t> unauthenticatedAt;  // a byte no code covers
};

// The version 3 file uses a count of 1 and 43 bytes of plaintext. Only version 0 names a byte to
// skip.
std::vector<SmallFile> smallFiles()
{
    const Record& v0Vector = versionAnswers().files.at(9);  // 33 bytes of plaintext
    return {
        {"version 3", encryptV3WithKnownDraws(pattern(43), password, 1), password, pattern(43), std::nullopt},
        {"version 0", vectorFile(v0Vector), "Hello", fromHex(v0Vector.at("plaintext")), 4},
    };
}

TEST(AnyVersionDamage, EveryTruncationFailsAlikeWithAndWithoutTheLength)
{
    for (const SmallFile& small : smallFiles()) {
        // Every strict prefix, from empty up to one byte short. For the 224-byte version 3 file,
        // that is 224 inputs, none of which may succeed.
        for (std::size_t length = 0; length < small.file.size(); ++length) {
            const Bytes shorter = cut(small.file, length);
            const std::string what = std::string(small.name) + " cut to " + std::to_string(length);
            expectSameOutcomeEverywhere(shorter, small.password, small.plain, what);
            EXPECT_FALSE(decryptAny(shorter, small.password).succeeded()) << what;
        }
    }
}

TEST(AnyVersionDamage, EveryFlippedByteIsCaughtOrHarmlessAlike)
{
    for (const SmallFile& small : smallFiles()) {
        for (std::size_t at = 0; at < small.file.size(); ++at) {
            // Comparing the optional with a size_t is false when it is empty, so the version 3
            // file skips no byte.
            if (at == small.unauthenticatedAt)
                continue;  // the final-size byte: covered by the version 2 tables
            expectSameOutcomeEverywhere(flipped(small.file, at), small.password, small.plain,
                                        std::string(small.name) + " flipped at " + std::to_string(at));
        }
    }
}

// Version 2 files read by either reader, with the length or from a pipe,
// end the same way (every seventh byte: the version 2 tables cover the rest).
TEST(AnyVersionDamage, Version2OutcomesMatchDecryptStream)
{
    const Bytes file = encryptWithKnownDraws(pattern(43), password);
    // Offsets 0, 7, 14 and so on. cut(file, 0) gives an empty input.
    for (std::size_t at = 0; at < file.size(); at += 7) {
        for (const Bytes& input : {flipped(file, at), cut(file, at)}) {
            const Outcome any = decryptAny(input, password, 48, Length::unknown, Feed::read);
            // decrypt reads only version 2. For version 2 input, the any-version reader without
            // the length must end exactly as it does, written bytes included.
            EXPECT_EQ(any, decrypt(input, password, 48)) << at;
        }
    }
}

}  // namespace
