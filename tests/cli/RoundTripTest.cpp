// Round trips through the tool in-process: every byte back under the
// window's names, the outputs' permission bits, -o in both directions, and
// the terminal asked twice to encrypt and once to decrypt.
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

TEST_F(ToolTest, RoundTripRestoresEveryByteUnderTheWindowsNames)
{
    // The last one spans several of the tool's chunks.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{2 * 65536 + 5},
                             std::size_t{3 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(size);
        const std::string original = sampleBytes(size);
        const std::string plain = folder / ("report" + std::to_string(size) + ".pdf");
        writeFile(plain, original);

        expectSuccess(encrypt(plain, "correct horse"));
        ASSERT_TRUE(exists(plain + ".aes"));
        EXPECT_EQ(readFile(plain + ".aes").substr(0, 3), "AES");

        std::filesystem::remove(plain);
        expectSuccess(decrypt(plain + ".aes", "correct horse"));
        EXPECT_EQ(readFile(plain), original);
    }
}

// A private file gives private outputs, also over a file that was readable.
TEST_F(ToolTest, NewOutputsTakeTheInputsReadAndWriteBits)
{
    const auto bits = [](const std::string& file) { return std::filesystem::status(file).permissions(); };
    const std::string plain = folder / "diary";
    writeFile(plain, "dear diary");
    std::filesystem::permissions(plain, std::filesystem::perms(0600));

    expectSuccess(encrypt(plain, "pw"));
    EXPECT_EQ(bits(plain + ".aes"), std::filesystem::perms(0600));
    std::filesystem::remove(plain);
    expectSuccess(decrypt(plain + ".aes", "pw"));
    EXPECT_EQ(bits(plain), std::filesystem::perms(0600));

    std::filesystem::permissions(plain, std::filesystem::perms(0640));
    expectSuccess(decrypt(plain + ".aes", "pw", {"--force"}));
    EXPECT_EQ(bits(plain), std::filesystem::perms(0600));

    // Standard input has no bits to give: the output gets the default.
    const std::string piped = folder / "piped.aes";
    standardInput = "from a pipe";
    const mode_t oldMask = ::umask(022);
    const Outcome fromPipe = encrypt("-", "pw", {"-o", piped});
    ::umask(oldMask);
    expectSuccess(fromPipe);
    EXPECT_EQ(bits(piped), std::filesystem::perms(0644));
}

TEST_F(ToolTest, OutputOptionNamesTheOutputInBothDirections)
{
    const std::string plain = folder / "notes";
    writeFile(plain, "meeting at noon");

    expectSuccess(encrypt(plain, "pw", {"-o", folder / "sealed.bin"}));
    expectSuccess(decrypt(folder / "sealed.bin", "pw", {"-o", folder / "opened.txt"}));

    EXPECT_EQ(readFile(folder / "opened.txt"), "meeting at noon");
    EXPECT_FALSE(exists(plain + ".aes"));
}

TEST_F(ToolTest, TerminalIsAskedTwiceToEncryptAndOnceToDecrypt)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "secret");

    prompt.answers = {"  blanks count  ", "  blanks count  "};
    expectSuccess(runTool({"-e", plain}));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: ", "Confirm password: "}));

    std::filesystem::remove(plain);
    prompt.asked.clear();
    prompt.answers = {"  blanks count  "};
    expectSuccess(runTool({"-d", plain + ".aes"}));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: "}));
    EXPECT_EQ(readFile(plain), "secret");
}

}  // namespace
}  // namespace tandemvale::tooltest
