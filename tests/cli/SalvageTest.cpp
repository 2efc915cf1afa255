// -d --salvage through the tool: its own output name, the line that says
// what was wrong, and the exit status that tells an intact file (0), a
// salvaged one (3) and nothing written (1) apart.
#include "support/EngineHelpers.h"
#include "ToolFixture.h"

namespace tandemvale::tooltest {
using namespace cli;
namespace {

// Each test has the tool write a version 2 file, then flips a byte in it, cuts it short or feeds
// it through a pipe, and runs -d with --salvage. It checks the exit status and the exact standard
// error line. That line names the output or standard output and always ends with the shared
// unauthenticated sentence. It also checks the size and the first bytes of what was written. The
// output's name is the input's decrypted name with .salvaged added, so it never takes the place of
// what plain -d would write. Plain -d on the same damage is checked to still refuse.
class SalvageTest : public ToolTest {
protected:
    // A version 2 file of `size` bytes of sample data, made by the tool.
    std::string encrypted(std::size_t size)
    {
        writeFile(folder / "data.bin", sampleBytes(size));
        expectSuccess(encrypt(folder / "data.bin", "pw"));
        // With the plaintext gone, a data.bin that shows up later can only have come from a plain
        // -d. The test then shows that plain -d still wrote nothing.
        std::filesystem::remove(folder / "data.bin");
        return folder / "data.bin.aes";
    }
    Outcome salvage(const std::string& file, const std::string& password, std::vector<std::string> extra = {})
    {
        // The flag goes in front of any extras such as --force or -o. withPassword then puts all
        // extras ahead of the FILE it appends last.
        extra.insert(extra.begin(), "--salvage");
        return decrypt(file, password, std::move(extra));
    }
};

// Offset where these tests start altering the ciphertext. Cuts and flips are counted from it:
// keeping 500 bytes past it leaves a 770-byte file, which is the byte the message reports.
constexpr std::size_t ciphertextAt = 270;
// Ends every Damaged message, right after the output's name or "standard output".
const std::string unauthenticated =
    " are unauthenticated: a damaged block comes out garbled, and so does part of the block after it.\n";

TEST_F(SalvageTest, DamageIsSaidAndTheOutputNamedApart)
{
    const std::string file = encrypted(1000);
    const std::string intact = readFile(file);
    const std::string salvaged = folder / "data.bin.salvaged";
    // For each case: a label, the damaged file, the message expected after "FILE: ", and how many
    // bytes the salvage must write.
    const struct {
        const char* what;
        std::string content;
        std::string said;
        std::size_t written;
    } cases[] = {
        {"a flipped ciphertext byte",
         intact.substr(0, ciphertextAt + 40) + char(intact[ciphertextAt + 40] ^ 1)
             + intact.substr(ciphertextAt + 41),
         "Damaged (data HMAC mismatch); 1000 bytes salvaged to \"" + salvaged + "\"", 1000},
        {"a cut in the ciphertext", intact.substr(0, ciphertextAt + 500),
         "Damaged (cut at byte 770; trailer missing, or cut in a file damaged too: the last 32 bytes may be "
         "padding or trailer); 496 bytes salvaged to \""
             + salvaged + "\"",
         496},
        {"a cut in the data HMAC", intact.substr(0, intact.size() - 5),
         "Damaged (cut at byte " + std::to_string(intact.size() - 5)
             + "; trailer cut short, what is left of its HMAC matches); 1000 bytes salvaged to \"" + salvaged
             + "\"",
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.content);
        // Cleared on each round because a .salvaged file left by the previous case would make the
        // next run refuse without --force.
        std::filesystem::remove(salvaged);
        const Outcome outcome = salvage(file, "pw");
        // Status 3 means something was written, but the file did not check out.
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.err, file + ": " + c.said + unauthenticated);
        const std::string written = readFile(salvaged);
        EXPECT_EQ(written.size(), c.written);
        // Every change here lies at least 40 bytes into the ciphertext, so the first 32 plaintext
        // bytes come out intact in all three cases.
        EXPECT_EQ(written.substr(0, 32), sampleBytes(1000).substr(0, 32));
        // Plain -d still writes nothing.
        const Outcome refused = decrypt(file, "pw");
        EXPECT_EQ(refused.status, 1);
        EXPECT_FALSE(exists(folder / "data.bin"));
    }
}

TEST_F(SalvageTest, AnIntactFileGivesWhatDecryptionGivesWithStatusZero)
{
    const std::string file = encrypted(70000);
    // Nothing is wrong, so salvage must return status 0 with empty output and errors, just as -d
    // does.
    expectSuccess(salvage(file, "pw"));
    expectSuccess(decrypt(file, "pw"));
    // The .salvaged copy of an intact file matches byte for byte what plain -d writes.
    EXPECT_EQ(readFile(folder / "data.bin.salvaged"), readFile(folder / "data.bin"));
}

TEST_F(SalvageTest, NothingIsWrittenWhereNothingCanBeSalvaged)
{
    const std::string file = encrypted(1000);
    // A wrong password gives status 1, not 3: the password check stops the run before any
    // plaintext exists.
    const Outcome wrong = salvage(file, "not the password");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, file + ": Wrong password (or file is corrupted).\n");
    writeFile(folder / "notes.aes", "not an AES Crypt file at all, just some text");
    const Outcome notOurs = salvage(folder / "notes.aes", "pw");
    EXPECT_EQ(notOurs.status, 1);
    // Neither failure left a .salvaged file or any other new name in the folder.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"data.bin.aes", "notes.aes", "password"}));
}

TEST_F(SalvageTest, AnExistingOutputIsReplacedOnlyWithForce)
{
    const std::string file = encrypted(1000);
    // Keeps 100 bytes of ciphertext. The salvage later yields 96 bytes from this cut.
    writeFile(file, readFile(file).substr(0, ciphertextAt + 100));
    writeFile(folder / "data.bin.salvaged", "keep me");
    // An existing output is refused before anything is salvaged, and its content stays as it was.
    const Outcome refused = salvage(file, "pw");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(readFile(folder / "data.bin.salvaged"), "keep me");
    // With --force the old file is replaced. The status is still 3 because the input is damaged.
    EXPECT_EQ(salvage(file, "pw", {"--force"}).status, 3);
    EXPECT_EQ(readFile(folder / "data.bin.salvaged"), sampleBytes(96));
}

TEST_F(SalvageTest, FromStandardInputToStandardOutput)
{
    const std::string file = encrypted(1000);
    // A cut 333 bytes into the ciphertext, so the message reports byte 270 + 333 = 603.
    standardInput = readFile(file).substr(0, ciphertextAt + 333);
    const Outcome outcome = salvage("-", "pw", {"-o", "-"});
    EXPECT_EQ(outcome.status, 3);
    // All 320 salvaged bytes go to standard output, and no file is named in the message.
    EXPECT_EQ(outcome.out, sampleBytes(320));
    EXPECT_EQ(
        outcome.err,
        "-: Damaged (cut at byte 603; trailer missing, or cut in a file damaged too: the last 32 bytes may "
        "be padding or trailer); 320 bytes salvaged to standard output"
            + unauthenticated);
}

// From a pipe the end of the file is not known beforehand: a version 3 file
// cut inside its ciphertext is said to be cut, and nothing about a padding
// that was never there.
TEST_F(SalvageTest, ACutVersionThreeFileFromStandardInputIsSaidToBeCut)
{
    writeFile(folder / "data.bin", sampleBytes(1000));
    expectSuccess(encrypt(folder / "data.bin", "pw", {"--format", "3", "--iterations", "1000"}));
    const std::string file = readFile(folder / "data.bin.aes");
    // Removes the last 32 bytes and 100 more, so the cut falls inside the ciphertext of the
    // version 3 file.
    standardInput = file.substr(0, file.size() - 32 - 100);
    const Outcome outcome = salvage("-", "pw", {"-o", "-"});
    EXPECT_EQ(outcome.status, 3);
    const std::string cutAt = std::to_string(standardInput.size());
    // rfind with position 0 returns 0 only when err begins with the expected prefix.
    EXPECT_EQ(outcome.err.rfind("-: Damaged (cut at byte " + cutAt + "; trailer missing", 0), 0u)
        << outcome.err;
    // The check uses the phrase padding unreadable: a pipe gives no file size, so a cut must not
    // be reported as bad padding.
    EXPECT_EQ(outcome.err.find("padding unreadable"), std::string::npos) << outcome.err;
}

TEST_F(SalvageTest, VersionZeroSaysThatAWrongPasswordLooksTheSame)
{
    // The record at index 9 of versionAnswers is read here as a version 0 file whose password is
    // Hello, which is the password that passes on the last line of this test.
    const testsupport::Record& v0 = testsupport::versionAnswers().files.at(9);
    const std::string file = folder / "old.aes";
    const testsupport::Bytes bytes = testsupport::fromHex(v0.at("file"));
    writeFile(file, std::string(bytes.begin(), bytes.end()));
    const Outcome outcome = salvage(file, "not Hello");
    // Without a password check, a wrong password only shows up as a data HMAC mismatch, so salvage
    // still writes an output and returns 3.
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("Damaged (data HMAC mismatch)"), std::string::npos);
    EXPECT_NE(outcome.err.find(" Version 0 has no password check: a wrong password looks the same, and gives "
                               "garbage throughout.\n"),
              std::string::npos)
        << outcome.err;
    // --force is needed because the run before left its .salvaged output in place.
    expectSuccess(salvage(file, "Hello", {"--force"}));
}

}  // namespace
}  // namespace tandemvale::tooltest
