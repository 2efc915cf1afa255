// '-' for standard input and -o - for standard output: plaintext and
// ciphertext through pipes, nothing released before a file checks out, and
// no ciphertext on a terminal.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

// Each test drives the ToolTest fixture with '-' as FILE, reading from the fixture's standardInput
// string, and with -o - captured in the outcome's out. Results are decrypted back and compared
// with sampleBytes. Sizes over 65536 make the data span several of the tool's chunks. Decrypting a
// named file to standard output must emit nothing on any failure. From a pipe, plaintext may have
// streamed out before the HMAC fails, and only the status and the message mark it. The terminal
// flag in settings is switched around single runs to show which direction may reach a terminal.
TEST_F(ToolTest, EncryptionReadsStandardInputAndWritesStandardOutput)
{
    const std::string original = sampleBytes(2 * 65536 + 7);
    const std::string named = folder / "named";
    writeFile(named, original);
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"pipe to file", "-", folder / "sealed.aes"},
        {"file to pipe", named, "-"},
        {"pipe to pipe", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that each case's sealed.aes comes from that case's run alone.
        std::filesystem::remove(folder / "sealed.aes");
        // Only the cases that read '-' get the data on standard input; the others get an empty
        // stream.
        standardInput = c.input == "-" ? original : "";
        const Outcome outcome = encrypt(c.input, "pw", {"-o", c.output});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        if (c.output == "-") {
            // The first three bytes of an encrypted file are "AES", so ciphertext really went to
            // standard output.
            EXPECT_EQ(outcome.out.substr(0, 3), "AES");
            writeFile(folder / "sealed.aes", outcome.out);
        } else {
            EXPECT_EQ(outcome.out, "");
        }
        const Outcome opened = decrypt(folder / "sealed.aes", "pw", {"-o", "-"});
        EXPECT_EQ(opened.status, 0);
        // The comparison uses EXPECT_TRUE, so a failure prints only the size and not hundreds of
        // kilobytes.
        EXPECT_TRUE(opened.out == original) << "decrypted " << opened.out.size() << " bytes";
    }
}

TEST_F(ToolTest, DecryptionToStandardOutputReleasesNothingBeforeTheWholeFileChecksOut)
{
    const std::string original = sampleBytes(3 * 65536 + 100);
    const std::string plain = folder / "plain";
    writeFile(plain, original);
    expectSuccess(encrypt(plain, "pw"));
    const std::string sealed = readFile(plain + ".aes");
    std::string lastBlockFlipped = sealed;
    // A flip 40 bytes from the end, in the last part of the ciphertext.
    lastBlockFlipped[sealed.size() - 40] ^= 0x01;
    std::string firstBlockFlipped = sealed;
    // Counted back from the end over the trailer and over every whole 16-byte block of plaintext.
    // This puts the flip near the start of the ciphertext, far ahead of where the HMAC is checked.
    firstBlockFlipped[sealed.size() - 33 - 16 * (original.size() / 16)] ^= 0x01;

    const struct {
        const char* name;
        std::string file;
        std::string password;
        std::string error;
    } cases[] = {
        {"wrong password", sealed, "not pw", "Wrong password (or file is corrupted)."},
        {"damaged last block", lastBlockFlipped, "pw", "Bad HMAC (file is corrupted)."},
        {"damaged first block", firstBlockFlipped, "pw", "Bad HMAC (file is corrupted)."},
        {"truncated", sealed.substr(0, sealed.size() - 1), "pw", "File is corrupted."},
    };
    const std::string input = folder / "in.aes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(input, c.file);
        const Outcome outcome = decrypt(input, c.password, {"-o", "-"});
        EXPECT_EQ(outcome.status, 1);
        // A named input lets the whole file be checked before any plaintext goes out, so no case
        // leaves even a partial output.
        EXPECT_EQ(outcome.out.size(), 0u);
        EXPECT_EQ(outcome.err, input + ": " + c.error + "\n");
    }

    writeFile(input, sealed);
    const Outcome good = decrypt(input, "pw", {"-o", "-"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    EXPECT_TRUE(good.out == original);
    // Runs to standard output leave no temporary or partial file in the folder.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"plain", "plain.aes", "in.aes", "password"}));
}

TEST_F(ToolTest, CiphertextIsNeverWrittenToATerminal)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    // Pretends standard output is a terminal for the next run.
    settings.outIsTerminal = true;

    prompt.answers = {"pw", "pw"};
    const Outcome refused = runTool({"-e", "-o", "-", plain});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "tandemvale-cli: Ciphertext is not written to a terminal; redirect standard output "
              "or name a file with -o OUTPUT.\n");
    // The refusal comes before the password is asked.
    EXPECT_TRUE(prompt.asked.empty());

    // Plaintext is the user's own to look at.
    settings.outIsTerminal = false;
    expectSuccess(encrypt(plain, "pw"));
    // Set again only after the encryption, because that run writes ciphertext to a file.
    settings.outIsTerminal = true;
    const Outcome shown = decrypt(plain + ".aes", "pw", {"-o", "-"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "content");
}

TEST_F(ToolTest, PipedCiphertextIsDecryptedAndTested)
{
    const std::string original = sampleBytes(3 * 65536 + 5);
    writeFile(folder / "plain", original);
    expectSuccess(encrypt(folder / "plain", "pw", {"-o", folder / "v2.aes"}));
    expectSuccess(
        encrypt(folder / "plain", "pw", {"--format", "3", "--iterations", "10", "-o", folder / "v3.aes"}));

    for (const char* sealed : {"v2.aes", "v3.aes"}) {
        SCOPED_TRACE(sealed);
        // The same ciphertext feeds all the runs of this round, and the flip below changes it for
        // the rest of the round.
        standardInput = readFile(folder / sealed);

        const Outcome toPipe = decrypt("-", "pw", {"-o", "-"});
        EXPECT_EQ(toPipe.status, 0) << toPipe.err;
        EXPECT_TRUE(toPipe.out == original);

        expectSuccess(decrypt("-", "pw", {"-o", folder / "opened"}));
        EXPECT_TRUE(readFile(folder / "opened") == original);
        std::filesystem::remove(folder / "opened");

        // -t from a pipe reads the whole stream and writes nothing.
        expectSuccess(withPassword("-t", "-", "pw", {}));

        // A damaged pipe fails with the file's message; a named output never
        // appears, and what went down a pipe is to be discarded.
        standardInput[standardInput.size() - 40] ^= 0x01;
        const Outcome damaged = decrypt("-", "pw", {"-o", folder / "opened"});
        EXPECT_EQ(damaged.status, 1);
        EXPECT_EQ(damaged.err, "-: Bad HMAC (file is corrupted).\n");
        // A named output is produced only after the whole stream checks out, so a damaged stream
        // leaves none.
        EXPECT_FALSE(exists(folder / "opened"));
        EXPECT_EQ(withPassword("-t", "-", "pw", {}).status, 1);

        // Into a pipe the plaintext has streamed out before the end shows the
        // damage: the status and the message say to discard it.
        const Outcome streamed = decrypt("-", "pw", {"-o", "-"});
        EXPECT_EQ(streamed.status, 1);
        EXPECT_EQ(streamed.err, "-: Bad HMAC (file is corrupted).\n");
        // Unlike a named input, a pipe gives the plaintext out before the HMAC fails.
        EXPECT_FALSE(streamed.out.empty());
    }
}

}  // namespace
}  // namespace tandemvale::tooltest
