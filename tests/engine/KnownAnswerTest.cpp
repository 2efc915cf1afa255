// Known answers for the AES Crypt v2 layout. Source: aescrypt-v2-kat.json,
// computed independently of this project from the published format
// description with another language's standard crypto library (see the
// project's shared vectors). Every vector here is expected to pass: keys must
// match, files must be reproduced byte for byte and decrypt to their plaintext.
#include <gtest/gtest.h>

#include "support/EngineHelpers.h"
#include "Vendrillon/crypto/stretch.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;

namespace {

std::string passwordOf(const Record& record)
{
    const Bytes utf8 = fromHex(record.at("password_utf8_hex"));
    return std::string(utf8.begin(), utf8.end());
}

TEST(KnownAnswers, StretchGivesThePublishedKeys)
{
    ASSERT_EQ(knownAnswers().stretch.size(), 5u);
    for (const Record& vector : knownAnswers().stretch) {
        crypto::OuterIv iv{};
        const Bytes ivBytes = fromHex(vector.at("iv1"));
        std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
        const auto key = crypto::stretch(passwordOf(vector), iv);
        EXPECT_EQ(Bytes(key.bytes().begin(), key.bytes().end()), fromHex(vector.at("key")))
            << "password " << vector.at("password_utf8_hex");
    }
}

TEST(KnownAnswers, EncryptorReproducesEachFileWithTheSameDraws)
{
    ASSERT_EQ(knownAnswers().files.size(), 3u);
    for (const Record& vector : knownAnswers().files) {
        // The vectors' draws are the ones knownDraws() hands out.
        ASSERT_EQ(fromHex(vector.at("outer_iv") + vector.at("data_iv") + vector.at("data_key")),
                  knownDrawBytes());
        MemorySource source(fromHex(vector.at("plaintext_hex")));
        MemorySink sink;
        FixedRandom draws = knownDraws();
        encryptStream(source, sink, passwordOf(vector), bufferSize, draws);
        EXPECT_EQ(sink.bytes(), fromHex(vector.at("file_hex")));
        // Outer IV, then data IV, then data key: the order fixes the layout.
        EXPECT_EQ(draws.drawSizes(), (std::vector<std::size_t>{16, 16, 32}));
    }
}

TEST(KnownAnswers, DecryptorRecoversEachPlaintext)
{
    for (const Record& vector : knownAnswers().files) {
        const Outcome outcome = decrypt(fromHex(vector.at("file_hex")), passwordOf(vector));
        EXPECT_TRUE(outcome.succeeded()) << outcome.error;
        EXPECT_EQ(outcome.written, fromHex(vector.at("plaintext_hex")));
    }
}

}  // namespace
