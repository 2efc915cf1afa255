// The stitched AES-NI + SHA-NI kernel against OpenSSL's cipher and MAC: the
// ciphertext, the plaintext and the tags must agree byte for byte, for every
// length and however the input is split. On a CPU without the instructions
// there is nothing to compare, and the differential tests are skipped.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/EngineHelpers.h"
#include "Vendrillon/crypto/chains.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
using crypto::CipherPath;

namespace {

constexpr std::size_t shaBlock = 64;

// Lengths where the kernel changes gear: single blocks before the hash's
// block boundary, the 64-byte sealing and 128-byte opening groups, the
// EVP path's 16 KiB cache steps and the 64 KiB chunks, each with a block to
// either side. 48 is the key block.
const std::size_t boundaryLengths[] = {
    0,
    16,
    32,
    48,
    64,
    80,
    112,
    128,
    144,
    192,
    256 + 16,
    1024 - 16,
    1024,
    1024 + 16,
    16384 - 16,
    16384,
    16384 + 16,
    bufferSize - 16,
    bufferSize,
    bufferSize + 16,
    3 * bufferSize + 48,
};

struct Material {
    Bytes key;
    Bytes iv;
};

class Draws {
public:
    Bytes bytes(std::size_t n)
    {
        Bytes out(n);
        for (auto& byte : out)
            byte = static_cast<std::uint8_t>(engine_());
        return out;
    }
    Material material() { return {bytes(crypto::aesKeySize), bytes(crypto::aesIvSize)}; }
    // A whole number of blocks, up to about 200 KiB.
    std::size_t blockLength() { return engine_() % 12800 * AESBlockSize; }

private:
    std::mt19937_64 engine_{20261216};
};

struct Result {
    Bytes out;
    Bytes tag;
    std::vector<std::size_t> writtenPerCall;
    bool operator==(const Result& other) const
    {
        return out == other.out && tag == other.tag && writtenPerCall == other.writtenPerCall;
    }
};

enum class Way { sealing, opening };

const char* nameOf(Way way)
{
    return way == Way::sealing ? "sealing" : "opening";
}

std::unique_ptr<crypto::MacChain> makeChain(Way way, CipherPath path, const Material& material)
{
    std::unique_ptr<crypto::MacChain> chain;
    if (way == Way::sealing)
        chain = std::make_unique<crypto::SealingChain>(material.key.data(), material.iv.data(), path);
    else
        chain = std::make_unique<crypto::OpeningChain>(material.key.data(), material.iv.data(), path);
    EXPECT_EQ(chain->path(), path);
    return chain;
}

Bytes tagOf(const crypto::MacChain& chain)
{
    return Bytes(chain.tag().bytes().begin(), chain.tag().bytes().end());
}

// Feeds `in` in pieces whose sizes cycle through `pieces` (all at once when
// it is empty).
Result run(Way way, CipherPath path, const Material& material, const Bytes& in,
           const std::vector<std::size_t>& pieces = {})
{
    const auto chain = makeChain(way, path, material);
    Result result;
    result.out.resize(in.size() + AESBlockSize);
    std::size_t at = 0, written = 0;
    for (std::size_t call = 0; at < in.size() || call == 0; ++call) {
        const std::size_t piece =
            pieces.empty() ? in.size() : std::min(pieces[call % pieces.size()], in.size() - at);
        const std::size_t produced = chain->update(in.data() + at, piece, result.out.data() + written);
        result.writtenPerCall.push_back(produced);
        at += piece;
        written += produced;
    }
    chain->finish();
    result.out.resize(written);
    result.tag = tagOf(*chain);
    return result;
}

class StitchedAgainstEvp : public testing::Test {
protected:
    void SetUp() override
    {
        if (!crypto::stitchedAvailable())
            GTEST_SKIP() << "no stitched kernel in this build or no AES-NI and SHA-NI on this CPU";
    }
    Draws draws;
};

std::vector<std::size_t> lengthsToTry(Draws& draws)
{
    std::vector<std::size_t> lengths(std::begin(boundaryLengths), std::end(boundaryLengths));
    for (int i = 0; i < 24; ++i)
        lengths.push_back(draws.blockLength());
    return lengths;
}

// Opening takes random bytes, ciphertext that no sealing produced: the two
// paths must agree on any input.
TEST_F(StitchedAgainstEvp, BothWaysGiveTheSameBytesAndTagForEveryLength)
{
    for (const Way way : {Way::sealing, Way::opening}) {
        for (const std::size_t length : lengthsToTry(draws)) {
            const Material material = draws.material();
            const Bytes in = draws.bytes(length);
            const Result evp = run(way, CipherPath::evp, material, in);
            EXPECT_EQ(run(way, CipherPath::stitched, material, in), evp) << nameOf(way) << " " << length;
            EXPECT_EQ(evp.out.size(), length);
        }
    }
}

TEST_F(StitchedAgainstEvp, OpeningWhatTheOtherPathSealedRestoresThePlaintextAndTag)
{
    for (const std::size_t length : {std::size_t{48}, std::size_t{4096 + 48}, draws.blockLength()}) {
        const Material material = draws.material();
        const Bytes plain = draws.bytes(length);
        for (const auto& [sealing, opening] : {std::pair{CipherPath::evp, CipherPath::stitched},
                                               std::pair{CipherPath::stitched, CipherPath::evp}}) {
            const Result sealed = run(Way::sealing, sealing, material, plain);
            const Result opened = run(Way::opening, opening, material, sealed.out);
            EXPECT_EQ(opened.out, plain) << "length " << length;
            EXPECT_EQ(opened.tag, sealed.tag) << "length " << length;
        }
    }
}

// Odd pieces leave partial blocks and partial hash blocks at every offset;
// each call must write exactly what the EVP path writes for it, and the
// whole exactly what one call writes.
TEST_F(StitchedAgainstEvp, SplitFeedingGivesTheSameBytesCallByCall)
{
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {15, 17}, {3, 61, 129, 1000}, {16, 48, 80}, {4097, 65537}, {127, 255, 16384 + 1},
    };
    const Material material = draws.material();
    const Bytes in = draws.bytes(3 * 65536 + 64);
    for (const Way way : {Way::sealing, Way::opening}) {
        const Result whole = run(way, CipherPath::evp, material, in);
        for (const auto& pieces : splits) {
            const Result evp = run(way, CipherPath::evp, material, in, pieces);
            EXPECT_EQ(evp.out, whole.out) << nameOf(way) << ", first piece " << pieces[0];
            EXPECT_EQ(evp.tag, whole.tag) << nameOf(way) << ", first piece " << pieces[0];
            EXPECT_EQ(run(way, CipherPath::stitched, material, in, pieces), evp)
                << nameOf(way) << ", first piece " << pieces[0];
        }
    }
}

// The decryptor may hand a chain the same buffer for input and output.
TEST_F(StitchedAgainstEvp, InPlaceWholeBlocksGiveTheSameBytes)
{
    const Material material = draws.material();
    for (const std::size_t length : {std::size_t{16}, shaBlock + 48, std::size_t{65536 + 16}}) {
        const Bytes in = draws.bytes(length);
        for (const Way way : {Way::sealing, Way::opening}) {
            const Result reference = run(way, CipherPath::evp, material, in);
            Bytes buffer = in;
            const auto chain = makeChain(way, CipherPath::stitched, material);
            // Two calls, so that the second starts off the hash's block boundary.
            const std::size_t first = 16;
            chain->update(buffer.data(), first, buffer.data());
            chain->update(buffer.data() + first, length - first, buffer.data() + first);
            chain->finish();
            EXPECT_EQ(buffer, reference.out) << nameOf(way) << " " << length;
            EXPECT_EQ(tagOf(*chain), reference.tag) << nameOf(way) << " " << length;
        }
    }
}

TEST_F(StitchedAgainstEvp, PartialBlockLeftOverFailsTheEndAlike)
{
    const Material material = draws.material();
    const Bytes in = draws.bytes(40);
    std::vector<std::string> messages;
    for (const CipherPath path : {CipherPath::evp, CipherPath::stitched}) {
        crypto::OpeningChain chain(material.key.data(), material.iv.data(), path);
        Bytes out(in.size() + AESBlockSize);
        EXPECT_EQ(chain.update(in.data(), in.size(), out.data()), 32u);
        try {
            chain.finish();
            ADD_FAILURE() << "a partial block passed the end";
        } catch (const CipherError& error) {
            messages.push_back(error.what());
        }
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], messages[1]);
}

// Restores whatever path the suite runs on (see EvpSwitchMain.cpp).
class PathOverride {
public:
    PathOverride()
        : wasForced_(crypto::stitchedAvailable() && crypto::defaultCipherPath() == CipherPath::evp)
    { }
    ~PathOverride() { crypto::forceEvpPath(wasForced_); }

private:
    bool wasForced_;
};

// Both writers: version 2, and version 3 with its PKCS#7 padding.
enum class Writer { version2, version3 };

Bytes fileOnPath(CipherPath path, Writer writer, const Bytes& plain, std::size_t chunkSize)
{
    crypto::forceEvpPath(path == CipherPath::evp);
    if (writer == Writer::version3)
        return encryptV3WithKnownDraws(plain, "stitched", 1, chunkSize);
    return encryptWithKnownDraws(plain, "stitched", chunkSize);
}

// Through the whole engine: header, key block and its HMAC, ciphertext and
// data HMAC all the same, and each path reads the other's files, from a file
// and from a pipe, and verifies them.
TEST_F(StitchedAgainstEvp, WholeFilesAreTheSameOnBothPaths)
{
    const PathOverride restore;
    for (const Writer writer : {Writer::version2, Writer::version3}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{17}, std::size_t{48}, bufferSize + 100}) {
            const Bytes plain = draws.bytes(size);
            for (const std::size_t chunk : {std::size_t{16}, std::size_t{4096 + 16}, bufferSize}) {
                const std::string where = "version " + std::to_string(writer == Writer::version3 ? 3 : 2)
                                          + ", size " + std::to_string(size) + ", chunk "
                                          + std::to_string(chunk);
                const Bytes evpFile = fileOnPath(CipherPath::evp, writer, plain, chunk);
                EXPECT_EQ(fileOnPath(CipherPath::stitched, writer, plain, chunk), evpFile) << where;
                for (const CipherPath path : {CipherPath::evp, CipherPath::stitched}) {
                    crypto::forceEvpPath(path == CipherPath::evp);
                    for (const Length length : {Length::known, Length::unknown}) {
                        const Outcome outcome = decryptAny(evpFile, "stitched", chunk, length);
                        EXPECT_TRUE(outcome.succeeded()) << where << ": " << outcome.error;
                        EXPECT_EQ(outcome.written, plain) << where;
                        EXPECT_TRUE(verifyAny(evpFile, "stitched", chunk, length).succeeded()) << where;
                    }
                }
            }
        }
    }
}

TEST(CipherPath, NamesThePathChainsTake)
{
    const PathOverride restore;
    crypto::forceEvpPath(true);
    EXPECT_EQ(cipherPath(), "OpenSSL EVP");
    EXPECT_EQ(crypto::SealingChain(Bytes(32).data(), Bytes(16).data()).path(), CipherPath::evp);
    crypto::forceEvpPath(false);
    const bool stitched = crypto::stitchedAvailable();
    EXPECT_EQ(cipherPath(), stitched ? "stitched AES-NI+SHA-NI" : "OpenSSL EVP");
    EXPECT_EQ(crypto::OpeningChain(Bytes(32).data(), Bytes(16).data()).path(),
              stitched ? CipherPath::stitched : CipherPath::evp);
}

}  // namespace
