// --format and --iterations: each version written as asked and read back,
// and the whole range of iteration counts.
#include <filesystem>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "cli/Options.h"

namespace tandemvale::tooltest {
namespace {

using namespace cli;

// Byte 3 of an encrypted file is its format version, just after the three-letter signature.
// Without --format the version is 2. --format and --iterations are accepted in either order. The
// size, 65536 + 21, runs 21 bytes past one 64 KiB buffer.
TEST_F(ToolTest, EachFormatVersionIsWrittenAsAskedAndReadBack)
{
    const std::string plain = folder / "a.txt";
    const std::string original = sampleBytes(65536 + 21);
    const struct {
        std::vector<std::string> options;
        char version;
    } cases[] = {
        {{}, 2},
        {{"--format", "2"}, 2},
        {{"--format", "3", "--iterations", "1"}, 3},
        {{"--iterations", "1000", "--format", "3"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        writeFile(plain, original);
        // The previous case's output is removed, since encrypting without --force refuses an
        // existing output.
        std::filesystem::remove(plain + ".aes");
        expectSuccess(encrypt(plain, "pw", c.options));
        EXPECT_EQ(readFile(plain + ".aes")[3], c.version);

        std::filesystem::remove(plain);
        expectSuccess(decrypt(plain + ".aes", "pw"));
        // EXPECT_TRUE keeps a failure from printing both 65557-byte strings.
        EXPECT_TRUE(readFile(plain) == original);
        // -t checks the file with the right password and must report a wrong one exactly as
        // decryption does.
        expectSuccess(withPassword("-t", plain + ".aes", "pw", {}));
        EXPECT_EQ(withPassword("-t", plain + ".aes", "not pw", {}).err,
                  plain + ".aes: Wrong password (or file is corrupted).\n");
    }
}

// Only the argument parser is run here. "0300000" shows a leading zero is read as decimal 300000,
// not as octal.
TEST_F(ToolTest, IterationsTakeTheWholeRangeAndDefaultTo300000)
{
    const struct {
        std::vector<std::string> args;
        std::uint32_t iterations;
    } cases[] = {
        {{"-e", "--format", "3", "f"}, 300000},
        {{"-e", "--format", "3", "--iterations", "1", "f"}, 1},
        {{"-e", "--format", "3", "--iterations", "5000000", "f"}, 5000000},
        {{"-e", "--format", "3", "--iterations", "0300000", "f"}, 300000},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = parseArguments(c.args);
        ASSERT_EQ(parsed.action, ParsedArguments::Action::Run) << parsed.problem;
        EXPECT_EQ(parsed.options.format.version, 3);
        EXPECT_EQ(parsed.options.format.iterations, c.iterations);
    }
}

}  // namespace
}  // namespace tandemvale::tooltest
