// Salvage: what a damaged or cut file of each version still gives. The
// files are made with fixed draws, so every case is reproducible: versions
// 2 and 3 by the engine's writers, version 1 as version 2 without its
// extensions (their key-block HMACs are alike), version 0 by a small writer
// here, as the format describes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "support/EngineHelpers.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;

namespace {

constexpr std::string_view password = "Tandemvale";
constexpr std::size_t block = AESBlockSize;

// Where the ciphertext starts and how long the trailer is, per version.
struct Shape {
    unsigned version;
    std::size_t ciphertextAt;
    std::size_t trailerSize;
};
constexpr Shape shapes[] = {
    {0, 21, 32},
    {1, 5 + 16 + 48 + 32, 33},
    {2, ciphertextAt, 33},
    {3, 5 + 2 + 35 + 2 + 4 + 16 + 48 + 32, 32},
};

// Version 0: the password key and the outer IV encrypt the data, the
// password key is the HMAC's key, and byte 4 holds the length modulo 16.
Bytes versionZero(const Bytes& plain)
{
    crypto::OuterIv outerIv{};
    const Bytes draws = knownDrawBytes();
    std::copy_n(draws.begin(), outerIv.size(), outerIv.begin());
    const crypto::PasswordKey key = crypto::stretch(password, outerIv);
    Bytes padded = plain;
    const std::size_t partial = plain.size() % block;
    if (partial != 0)
        padded.insert(padded.end(), block - partial, static_cast<std::uint8_t>(block - partial));
    Bytes ciphertext(padded.size() + block);
    crypto::AesCbc cipher(crypto::Direction::encrypt, key.data(), outerIv.data());
    ciphertext.resize(cipher.update(padded.data(), padded.size(), ciphertext.data()));
    crypto::HmacSha256 mac(key.data(), key.size());
    mac.update(ciphertext.data(), ciphertext.size());
    Bytes file{'A', 'E', 'S', 0, static_cast<std::uint8_t>(partial)};
    file.reserve(file.size() + outerIv.size() + ciphertext.size() + crypto::sha256Size);
    file.insert(file.end(), outerIv.begin(), outerIv.end());
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    const auto tag = mac.finish();
    file.insert(file.end(), tag.bytes().begin(), tag.bytes().end());
    return file;
}

Bytes fileOf(unsigned version, const Bytes& plain)
{
    switch (version) {
    case 0:
        return versionZero(plain);
    case 1: {
        const Bytes v2 = encryptWithKnownDraws(plain, password);
        Bytes v1{'A', 'E', 'S', 1, 0};
        v1.insert(v1.end(), v2.begin() + outerIvAt, v2.end());
        return v1;
    }
    case 2:
        return encryptWithKnownDraws(plain, password);
    default:
        return encryptV3WithKnownDraws(plain, password, 1000, bufferSize, "Orvelle Tandemvale 2.0.5");
    }
}

struct Salvaged {
    SalvageReport report;
    Bytes written;
};

Salvaged salvage(const Bytes& file, std::string_view passw, Length length = Length::known)
{
    MemorySink sink;
    Salvaged salvaged;
    if (length == Length::known) {
        MemorySource source(file);
        salvaged.report = salvageAnyVersion(source, sink, passw, 64, file.size());
    } else {
        TricklingSource source(file, 1000);
        salvaged.report = salvageAnyVersion(source, sink, passw, 64, unknownLength);
    }
    salvaged.written = sink.bytes();
    return salvaged;
}

// The blocks of `salvaged` that differ from `original`.
std::set<std::size_t> differingBlocks(const Bytes& original, const Bytes& salvaged)
{
    std::set<std::size_t> blocks;
    for (std::size_t i = 0; i < std::min(original.size(), salvaged.size()); ++i)
        if (original[i] != salvaged[i])
            blocks.insert(i / block);
    return blocks;
}

bool isPrefix(const Bytes& prefix, const Bytes& of)
{
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

// Forty blocks and a few bytes: the last block is padded in every version.
const Bytes plain = pattern(40 * block + 5);

TEST(Salvage, AFlippedByteSpoilsItsOwnBlockAndTheNextOnly)
{
    struct Flip {
        const char* where;
        std::ptrdiff_t blockFromStart;  // of the ciphertext; -1: the data HMAC
        std::size_t byteInBlock;
    };
    const Flip flips[] = {
        {"first block", 0, 0},
        {"a middle block", 17, 9},
        {"the block before the last", 39, 2},
        {"the data HMAC", -1, 3},
    };
    for (const Shape& shape : shapes) {
        const Bytes file = fileOf(shape.version, plain);
        for (const Flip& flip : flips) {
            SCOPED_TRACE("version " + std::to_string(shape.version) + ", " + flip.where);
            const std::size_t at = flip.blockFromStart < 0
                                       ? file.size() - 32 + flip.byteInBlock
                                       : shape.ciphertextAt + flip.blockFromStart * block + flip.byteInBlock;
            Bytes damaged = file;
            damaged[at] ^= 0x5A;
            const Salvaged salvaged = salvage(damaged, password);
            EXPECT_TRUE(salvaged.report.dataHmacMismatch);
            EXPECT_FALSE(salvaged.report.cutAt);
            EXPECT_FALSE(salvaged.report.intact());
            EXPECT_EQ(salvaged.report.passwordProven, shape.version != 0);
            ASSERT_EQ(salvaged.written.size(), plain.size());
            std::set<std::size_t> expected;
            if (flip.blockFromStart >= 0) {
                const auto spoilt = static_cast<std::size_t>(flip.blockFromStart);
                expected = {spoilt, spoilt + 1};
            }
            EXPECT_EQ(differingBlocks(plain, salvaged.written), expected);
            EXPECT_EQ(salvaged.report.plaintextWritten, plain.size());
            // From a pipe, the same.
            EXPECT_EQ(salvage(damaged, password, Length::unknown).written, salvaged.written);
        }
    }
}

TEST(Salvage, ACutFileGivesAPrefixOfItsPlaintextAtEveryLength)
{
    for (const Shape& shape : shapes) {
        const Bytes file = fileOf(shape.version, plain);
        const std::size_t ciphertextSize = file.size() - shape.ciphertextAt - shape.trailerSize;
        // At block boundaries and between them, from the shortest file of
        // the version (anything shorter is not taken for one) to one byte
        // short of the whole file.
        const std::size_t shortest =
            shape.ciphertextAt + shape.trailerSize + (shape.version == 3 ? block : 0);
        for (std::size_t length = shortest; length < file.size(); ++length) {
            SCOPED_TRACE("version " + std::to_string(shape.version) + ", cut to " + std::to_string(length));
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            const Salvaged salvaged = salvage(cut, password);
            EXPECT_FALSE(salvaged.report.intact());
            EXPECT_TRUE(isPrefix(salvaged.written, plain));
            // Every whole block is given, but for the few that may be the
            // trailer and a last block that reads as padding.
            const std::size_t body = length - shape.ciphertextAt;
            const std::size_t wholeBlocks = std::min(body, ciphertextSize) / block * block;
            const std::size_t leastKept = wholeBlocks > 4 * block ? wholeBlocks - 4 * block : 0;
            EXPECT_GE(salvaged.written.size(), std::min(leastKept, plain.size()));
            // Cut inside the trailer past its HMAC's first byte: the rest of
            // it finds the end, and the whole plaintext comes out.
            const std::size_t firstHmacByte = shape.ciphertextAt + ciphertextSize + shape.trailerSize - 32;
            if (length > firstHmacByte) {
                EXPECT_EQ(salvaged.written, plain);
                EXPECT_EQ(salvaged.report.trailer, SalvageReport::Trailer::cutShort);
                EXPECT_EQ(salvaged.report.cutAt, std::optional<std::uint64_t>(length));
            }
            EXPECT_EQ(salvage(cut, password, Length::unknown).written, salvaged.written);
        }
    }
}

TEST(Salvage, AnIntactFileGivesWhatDecryptionGives)
{
    for (const Shape& shape : shapes) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, block, block + 1, std::size_t{1000}}) {
            SCOPED_TRACE("version " + std::to_string(shape.version) + ", " + std::to_string(size) + " bytes");
            const Bytes original = pattern(size);
            const Bytes file = fileOf(shape.version, original);
            const Outcome decrypted = decryptAny(file, password);
            ASSERT_TRUE(decrypted.succeeded()) << decrypted.error;
            for (const Length length : {Length::known, Length::unknown}) {
                const Salvaged salvaged = salvage(file, password, length);
                EXPECT_TRUE(salvaged.report.intact());
                EXPECT_EQ(salvaged.report.version, shape.version);
                EXPECT_EQ(salvaged.written, original);
                EXPECT_EQ(salvaged.written, decrypted.written);
            }
        }
    }
}

TEST(Salvage, AWrongPasswordWritesNothingWhereTheKeyBlockCanTell)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE("version " + std::to_string(shape.version));
        const Bytes file = fileOf(shape.version, plain);
        MemorySource source(file);
        MemorySink sink;
        if (shape.version == 0) {
            // Nothing tells a wrong password from damage: all of it is garbage.
            const SalvageReport report = salvageAnyVersion(source, sink, "wrong", 64, file.size());
            EXPECT_FALSE(report.passwordProven);
            EXPECT_TRUE(report.dataHmacMismatch);
            EXPECT_NE(sink.bytes(), plain);
            continue;
        }
        try {
            salvageAnyVersion(source, sink, "wrong", 64, file.size());
            ADD_FAILURE() << "a wrong password was salvaged";
        } catch (const CipherError& error) {
            EXPECT_EQ(error.kind(), CipherError::Kind::wrongPasswordOrDamaged);
        }
        EXPECT_TRUE(sink.bytes().empty());
    }
}

// Salvage holds back the trailer and a block more, whatever the chunk size:
// chunks smaller than what is held back, about as large, and far larger
// must all give what one chunk size gives, from a file and from a pipe, for
// a file cut anywhere near its end and damaged there too.
TEST(Salvage, EveryChunkSizeGivesTheSameWhereverTheFileEnds)
{
    const std::size_t chunkSizes[] = {
        block,      // smaller than the trailer
        2 * block,  // about one trailer
        3 * block,  // just under what is held back
        4 * block,  // just over it
        5 * block,  // over it by more than a block
        4096,      bufferSize,
    };
    const Bytes small = pattern(6 * block + 5);
    for (const Shape& shape : shapes) {
        const Bytes file = fileOf(shape.version, small);
        const std::size_t damageAt = file.size() - shape.trailerSize - block - 7;
        for (const bool damaged : {false, true}) {
            // Held back are the trailer and a block: every cut in the last
            // blocks and the trailer ends at another place in it.
            for (std::size_t length = file.size() - shape.trailerSize - 3 * block; length <= file.size();
                 ++length) {
                Bytes input(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
                if (damaged)
                    input[std::min(damageAt, length - 1)] ^= 0x21;
                const Salvaged expected = salvage(input, password);
                for (const std::size_t chunkSize : chunkSizes) {
                    SCOPED_TRACE("version " + std::to_string(shape.version) + (damaged ? ", damaged" : "")
                                 + ", cut to " + std::to_string(length) + ", chunk size "
                                 + std::to_string(chunkSize));
                    TricklingSource source(input, 7);
                    MemorySink sink;
                    const SalvageReport report =
                        salvageAnyVersion(source, sink, password, chunkSize, unknownLength);
                    EXPECT_EQ(sink.bytes(), expected.written);
                    EXPECT_EQ(report.plaintextWritten, expected.report.plaintextWritten);
                    EXPECT_EQ(report.intact(), expected.report.intact());
                    EXPECT_EQ(report.cutAt, expected.report.cutAt);
                }
            }
        }
    }
}

// Where the file ends before its trailer, its last whole block is some
// block of the middle: that its padding does not read says nothing, and a
// cut is what is reported, from a file as from a pipe.
TEST(Salvage, ACutVersionThreeFileIsReportedCutNotItsPaddingUnreadable)
{
    const Bytes file = fileOf(3, plain);
    const std::size_t at = shapes[3].ciphertextAt;
    const struct {
        const char* where;
        std::size_t length;
    } cuts[] = {
        {"before the first whole block", 155},
        {"inside a block", at + 100},
        {"inside the last block", at + 40 * block + 7},
    };
    for (const auto& cut : cuts) {
        const Bytes input(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut.length));
        for (const Length length : {Length::known, Length::unknown}) {
            SCOPED_TRACE(std::string(cut.where)
                         + (length == Length::known ? ", from a file" : ", from a pipe"));
            const SalvageReport report = salvage(input, password, length).report;
            EXPECT_EQ(report.cutAt, std::optional<std::uint64_t>(cut.length));
            EXPECT_EQ(report.trailer, SalvageReport::Trailer::missing);
            EXPECT_FALSE(report.paddingUnreadable);
            EXPECT_FALSE(report.dataHmacMismatch);
        }
    }
}

// Damaged and then cut inside its trailer, a file loses what could find its
// end: whatever past the plaintext is written (its padding, whole blocks of
// what is left of the trailer) lies within what the report calls unsure.
TEST(Salvage, WhatMayNotBePlaintextAtTheEndOfADamagedCutFileIsSaid)
{
    for (const Shape& shape : shapes) {
        const Bytes file = fileOf(shape.version, plain);
        const std::size_t trailerAt = file.size() - shape.trailerSize;
        Bytes damaged = file;
        damaged[shape.ciphertextAt + 20 * block + 3] ^= 0x08;
        std::size_t mostPastPlaintext = 0;
        for (std::size_t length = trailerAt - 2 * block; length < file.size(); ++length) {
            SCOPED_TRACE("version " + std::to_string(shape.version) + ", cut to " + std::to_string(length));
            const Bytes cut(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(length));
            const Salvaged salvaged = salvage(cut, password, Length::unknown);
            const SalvageReport& report = salvaged.report;
            EXPECT_EQ(differingBlocks(plain, salvaged.written), (std::set<std::size_t>{20, 21}));
            if (report.trailer != SalvageReport::Trailer::missing) {
                EXPECT_LE(salvaged.written.size(), plain.size());
                continue;
            }
            EXPECT_LE(salvaged.written.size() - report.unsureAtEnd, plain.size());
            EXPECT_LE(report.unsureAtEnd, 3 * block);
            mostPastPlaintext = std::max(
                mostPastPlaintext, salvaged.written.size() - std::min(salvaged.written.size(), plain.size()));
        }
        // What this covers does happen: more than the plaintext is written.
        EXPECT_GT(mostPastPlaintext, 0u) << "version " << shape.version;
    }
}

TEST(Salvage, VersionThreePaddingThatDoesNotReadIsSaidAndTheBlockWrittenWhole)
{
    const Bytes file = fileOf(3, plain);
    Bytes damaged = file;
    // The block before the last is the last block's CBC input: flipping its
    // last byte flips the pad's last byte.
    damaged[shapes[3].ciphertextAt + 39 * block + 15] ^= 0x40;
    const Salvaged salvaged = salvage(damaged, password);
    EXPECT_TRUE(salvaged.report.paddingUnreadable);
    EXPECT_TRUE(salvaged.report.dataHmacMismatch);
    EXPECT_EQ(salvaged.written.size(), 41 * block);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 39 * block, salvaged.written.begin()));
}

}  // namespace
