// The decryptor against files it did not write and files that are damaged:
// other writers' headers, the rejection table, every truncation and every
// flipped byte of a small file.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "support/EngineHelpers.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
using namespace std::string_view_literals;
using Kind = vendrillon::CipherError::Kind;

namespace {

// Shared by every file this test builds; the wrong-password test relies on a different case
// ("tandemvale") and on the empty string both failing against it.
constexpr std::string_view password = "Tandemvale";
// The decryptor's messages, compared by exact text with outcome.error; expectSafeOutcome accepts a
// failure only if its message is one of these five.
const char* const notAesCrypt = "File is corrupted or not an AES Crypt (or Vendrillon) file.";
const char* const corrupted = "File is corrupted.";
const char* const wrongVersion = "Vendrillon is only compatible with version 2 of the AES Crypt file format.";
const char* const wrongPassword = "Wrong password (or file is corrupted).";
const char* const badHmac = "Bad HMAC (file is corrupted).";

// 43 bytes: two whole blocks and a last block with pad bytes.
const Bytes smallPlain = pattern(43);
// Built with the fixed draws, so every byte of the file has the same value and place on each run;
// the damage tests walk each of its indexes.
const Bytes smallFile = encryptWithKnownDraws(smallPlain, password);

// Takes the file by value, so the caller's copy is left as it was. XOR with 0xFF changes all eight
// bits, so the byte always differs afterwards; at() throws if the index is past the end.
Bytes flipped(Bytes file, std::size_t at)
{
    file.at(at) ^= 0xFF;
    return file;
}

// length must not exceed file.size(); a length of 0 gives an empty input.
Bytes cut(const Bytes& file, std::size_t length)
{
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

// Adds n bytes of 0x5A at the end. The rejection table adds 16 bytes, which keeps the body a whole
// number of blocks, and 1 byte, which does not.
Bytes appended(Bytes file, std::size_t n)
{
    file.insert(file.end(), n, 0x5A);
    return file;
}

// withHeader swaps in other extensions and another reserved byte. Each file is read with 16-byte
// and default-sized chunks, so an extension may straddle chunk borders.
TEST(OtherWriters, AnyExtensionsAndReservedByteAreRead)
{
    struct Case {
        const char* name;
        std::vector<Bytes> extensions;
        std::uint8_t reserved;
    };
    // The sv literals keep the embedded NUL and the text after it. 65535 is the largest value a
    // two-byte length can hold.
    const Case cases[] = {
        {"no extensions", {}, 0},
        {"several", {bytesOf("CREATED_BY\0other tool 1.0"sv), Bytes(1, 0), bytesOf("x"), Bytes(300, 7)}, 0},
        {"one of 65535 bytes", {Bytes(65535, 0xAB)}, 0},
        {"non-zero reserved byte", {bytesOf("CREATED_BY\0x"sv)}, 0xC3},
    };
    for (const Case& writer : cases) {
        for (const std::size_t chunk : {std::size_t{16}, bufferSize}) {
            const Outcome outcome =
                decrypt(withHeader(smallFile, writer.extensions, writer.reserved), password, chunk);
            EXPECT_TRUE(outcome.succeeded()) << writer.name << ": " << outcome.error;
            EXPECT_EQ(outcome.written, smallPlain) << writer.name;
        }
    }
}

TEST(OtherWriters, MinimalFileOf136BytesDecryptsToNothing)
{
    // 33 of these bytes are the final-size byte and the data HMAC that follows it. The rejection
    // table shows that one byte fewer is refused as not an AES Crypt file.
    const Bytes minimal = withHeader(encryptWithKnownDraws({}, password), {});
    ASSERT_EQ(minimal.size(), 136u);
    const Outcome outcome = decrypt(minimal, password);
    EXPECT_TRUE(outcome.succeeded()) << outcome.error;
    EXPECT_TRUE(outcome.written.empty());
}

// The final-size byte is not authenticated: it only decides how much of the
// last block is kept.
TEST(OtherWriters, FinalSizeByteDecidesWhatOfTheLastBlockSurvives)
{
    const Bytes plain = pattern(32);
    const Bytes file = encryptWithKnownDraws(plain, password);
    // The byte just before the 32-byte data HMAC.
    const std::size_t finalSizeAt = file.size() - 33;
    // Kept bytes of the last block are the value modulo 16, where 0 keeps the whole block. For
    // example, 0x11 is 17, 17 mod 16 is 1, so 16 + 1 = 17 bytes come out, and 0xFF keeps 16 + 15.
    const std::pair<std::uint8_t, std::size_t> keptBytes[] = {{0x00, 16}, {0x01, 1}, {0x0F, 15},
                                                              {0x10, 16}, {0x11, 1}, {0xFF, 15}};
    for (const auto& [value, kept] : keptBytes) {
        Bytes changed = file;
        changed[finalSizeAt] = value;
        const Outcome outcome = decrypt(changed, password);
        EXPECT_TRUE(outcome.succeeded()) << int(value);
        EXPECT_EQ(outcome.written, cut(plain, 16 + kept)) << int(value);
    }
    Bytes empty = encryptWithKnownDraws({}, password);
    // With no ciphertext there is no last block to trim, so a non-zero final size still decrypts
    // to nothing and succeeds.
    empty[empty.size() - 33] = 0x0B;
    EXPECT_EQ(decrypt(empty, password), Outcome{});
}

// Each malformed input with its message and whether the sink must stay empty.
// `length` overrides the input length handed to the decryptor (a caller that
// claims more than the input holds).
struct Rejection {
    const char* name;
    Bytes input;
    const char* message;
    CipherError::Kind kind;
    // When false, the sink is not checked. Those cases are found in or after the body, so some
    // plaintext may already be written.
    bool sinkEmpty;
    std::optional<std::uint64_t> length = std::nullopt;
};

std::vector<Rejection> rejections()
{
    const Bytes file = smallFile;
    const std::size_t finalSizeAt = file.size() - 33;
    Bytes wrongMagic = file;
    // Index 2 is the last letter of the "AES" magic.
    wrongMagic[2] = 'X';
    Bytes version1 = file, version3 = file;
    // Index 3 holds the version; OtherWriters and the pipeline test read it the same way.
    version1[3] = 1;
    version3[3] = 3;
    // A header that runs past the final-size byte's place: the ciphertext
    // region's length is negative.
    const Bytes emptyWithExtension = withHeader(encryptWithKnownDraws({}, password), {Bytes(40, 1)});
    // The extra 40 header bytes with 16 removed at the end leave the header reaching beyond where
    // the final-size byte should sit.
    const Bytes overlong = cut(emptyWithExtension, emptyWithExtension.size() - 16);
    // Keeps magic, version and reserved byte, then gives an extension length of 0xFFFF. The zero
    // padding to 200 bytes holds far less than that length claims.
    Bytes runaway = cut(withHeader(smallFile, {}), 5);
    runaway.insert(runaway.end(), {0xFF, 0xFF});
    runaway.resize(200, 0);
    return {
        {"empty input", {}, notAesCrypt, Kind::notAesCrypt, true},
        {"135 bytes that start with AES", cut(withHeader(encryptWithKnownDraws({}, password), {}), 135),
         notAesCrypt, Kind::notAesCrypt, true},
        {"wrong magic", wrongMagic, notAesCrypt, Kind::notAesCrypt, true},
        {"version 1", version1, wrongVersion, Kind::unsupportedVersion, true},
        {"version 3", version3, wrongVersion, Kind::unsupportedVersion, true},
        {"no version byte", bytesOf("AES"), corrupted, Kind::damaged, true, 136},
        {"no extension length", bytesOf("AES\x02\x00\x00"sv), corrupted, Kind::damaged, true, 136},
        {"extension runs past the end", runaway, corrupted, Kind::damaged, true},
        {"short outer IV", cut(file, outerIvAt + 10), corrupted, Kind::damaged, true},
        {"short key block", cut(file, keyBlockAt + 40), corrupted, Kind::damaged, true},
        {"short key-block HMAC", cut(file, keyBlockHmacAt + 31), corrupted, Kind::damaged, true},
        {"changed outer IV", flipped(file, outerIvAt), wrongPassword, Kind::wrongPasswordOrDamaged, true},
        {"changed key block", flipped(file, keyBlockAt + 47), wrongPassword, Kind::wrongPasswordOrDamaged,
         true},
        {"changed key-block HMAC", flipped(file, keyBlockHmacAt), wrongPassword, Kind::wrongPasswordOrDamaged,
         true},
        {"changed ciphertext", flipped(file, ciphertextAt + 3), badHmac, Kind::damaged, false},
        {"changed data HMAC", flipped(file, file.size() - 1), badHmac, Kind::damaged, false},
        {"cut by 16 bytes", cut(file, file.size() - 16), badHmac, Kind::damaged, false},
        {"lengthened by 16 bytes", appended(file, 16), badHmac, Kind::damaged, false},
        {"cut by 1 byte", cut(file, file.size() - 1), corrupted, Kind::damaged, false},
        {"lengthened by 1 byte", appended(file, 1), corrupted, Kind::damaged, false},
        {"no final-size byte", cut(file, finalSizeAt), corrupted, Kind::damaged, false, file.size()},
        {"header longer than the file's body", overlong, corrupted, Kind::damaged, false},
        {"input shorter than its given length", file, corrupted, Kind::damaged, false, file.size() + 4096},
    };
}

TEST(Rejections, EachMalformedInputGetsItsMessage)
{
    for (const Rejection& rejection : rejections()) {
        // Five mixes of chunk size, feed and threading. Each one must yield the same message and
        // kind.
        for (const auto& [chunk, feed, threads] : {std::tuple{std::size_t{16}, Feed::read, Threads::one},
                                                   std::tuple{bufferSize, Feed::read, Threads::one},
                                                   std::tuple{bufferSize, Feed::lent, Threads::one},
                                                   std::tuple{std::size_t{16}, Feed::read, Threads::pipeline},
                                                   std::tuple{bufferSize, Feed::lent, Threads::pipeline}}) {
            const Outcome outcome =
                decrypt(rejection.input, password, chunk, rejection.length, feed, threads);
            EXPECT_EQ(outcome.error, rejection.message) << rejection.name;
            EXPECT_EQ(outcome.kind, rejection.kind) << rejection.name;
            if (rejection.sinkEmpty) {
                EXPECT_TRUE(outcome.written.empty()) << rejection.name;
            }
        }
    }
}

TEST(Rejections, WrongPasswordWritesNothing)
{
    // Both calls must report the wrong password and write nothing, and must not crash on an empty
    // password.
    EXPECT_EQ(decrypt(smallFile, "tandemvale"), (Outcome{wrongPassword, {}}));
    EXPECT_EQ(decrypt(smallFile, ""), (Outcome{wrongPassword, {}}));
}

// A damaged file never crashes the reader and never passes with a wrong
// plaintext; and how it fails, down to the bytes written, depends neither on
// the chunk size, nor on whether the input is lent or read, nor on the threads.
void expectSafeOutcome(const Bytes& input, const std::string& what,
                       std::optional<std::uint64_t> length = std::nullopt)
{
    // Built once and reused by every call.
    static const std::set<std::string> messages{notAesCrypt, corrupted, wrongVersion, wrongPassword, badHmac};
    // The default run is the reference: every run below must equal it, written bytes included.
    const Outcome outcome = decrypt(input, password, bufferSize, length);
    // Success is allowed only with the exact plaintext, for example when the flip hits the
    // reserved byte, which OtherWriters shows is not checked.
    if (outcome.succeeded())
        EXPECT_EQ(outcome.written, smallPlain) << what;
    else
        EXPECT_EQ(messages.count(outcome.error), 1u) << what << ": " << outcome.error;
    EXPECT_EQ(decrypt(input, password, 16, length, Feed::read), outcome) << what;
    EXPECT_EQ(decrypt(input, password, 48, length, Feed::read), outcome) << what;
    EXPECT_EQ(decrypt(input, password, bufferSize, length, Feed::read), outcome) << what;
    EXPECT_EQ(decrypt(input, password, 16, length, Feed::read, Threads::pipeline), outcome) << what;
    EXPECT_EQ(decrypt(input, password, bufferSize, length, Feed::lent, Threads::pipeline), outcome) << what;
}

TEST(Damage, EveryTruncationFails)
{
    // Every length from 0 up to one less than the whole file must fail.
    for (std::size_t length = 0; length < smallFile.size(); ++length) {
        const Bytes shorter = cut(smallFile, length);
        expectSafeOutcome(shorter, "cut to " + std::to_string(length));
        EXPECT_FALSE(decrypt(shorter, password).succeeded()) << length;
        // The same bytes with the whole file's length: the input ends early.
        expectSafeOutcome(shorter, "ends early at " + std::to_string(length), smallFile.size());
    }
}

TEST(Damage, EveryFlippedByteIsCaughtOrHarmless)
{
    const std::size_t finalSizeAt = smallFile.size() - 33;
    for (std::size_t at = 0; at < smallFile.size(); ++at) {
        // Changing this byte succeeds with a different plaintext length, as the final-size test
        // shows, so expectSafeOutcome would wrongly report it.
        if (at == finalSizeAt)
            continue;  // not authenticated; covered above
        expectSafeOutcome(flipped(smallFile, at), "flip at " + std::to_string(at));
    }
}

}  // namespace
