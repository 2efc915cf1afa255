// -t: good files of every version, wrong passwords, every truncation and
// every flipped byte of small files, from named files and from a pipe. The
// outcome is always -d's, and -t leaves the folder as it found it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/EngineHelpers.h"
#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

using testsupport::Bytes;
using testsupport::fromHex;

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct SmallFile {
    std::string name;
    std::string content;
    std::string password;
};

// One small file of each version, the version 3 one with a low iteration
// count so that hundreds of runs stay quick.
std::vector<SmallFile> smallFiles()
{
    std::vector<SmallFile> files;
    for (const testsupport::Record& vector : testsupport::versionAnswers().files) {
        const bool small = vector.at("plaintext").size() / 2 == 16 && vector.count("iterations") == 0;
        const bool smallV3 = vector.count("iterations") && vector.at("iterations") == "1000"
                             && vector.at("plaintext").size() / 2 == 14;
        if (small || smallV3)
            files.push_back(
                {"v" + vector.at("version"), textOf(fromHex(vector.at("file"))), vector.at("password")});
    }
    const testsupport::Record& v2 = testsupport::knownAnswers().files.at(2);  // 16 bytes of plaintext
    files.push_back({"v2", textOf(fromHex(v2.at("file_hex"))), textOf(fromHex(v2.at("password_utf8_hex")))});
    return files;
}

class TestModeTest : public ToolTest {
protected:
    // The file the next runs read, named and on standard input.
    void prepare(const std::string& content, const std::string& password)
    {
        writeFile(input, content);
        standardInput = content;
        if (password != lastPassword)
            passwordFile(password + "\n");
        lastPassword = password;
    }

    // -t, or -d to standard output, on the prepared file.
    Outcome run(const char* mode, bool piped)
    {
        std::vector<std::string> args{mode, "--password-file", folder / "password"};
        // To standard output: the outcome is the same as into a file, and
        // hundreds of runs do not each wait for a file to reach the disk.
        if (std::string(mode) == "-d")
            args.insert(args.end(), {"-o", "-"});
        args.push_back(piped ? "-" : input);
        return runTool(args);
    }

    // Runs -t, then -d, and expects the same status and message.
    void expectTestAsDecrypt(const std::string& content, const std::string& password, bool piped)
    {
        prepare(content, password);
        const auto before = folderContents();
        const Outcome tested = run("-t", piped);
        EXPECT_EQ(folderContents(), before);
        EXPECT_EQ(tested.out, "");

        const Outcome decrypted = run("-d", piped);
        EXPECT_EQ(tested.status, decrypted.status);
        EXPECT_EQ(tested.err, decrypted.err);
        lastStatus = tested.status;
    }

    const std::string input = folder / "in.aes";
    std::string lastPassword;
    int lastStatus = -1;  // of the last -t
};

TEST_F(TestModeTest, GoodFilesOfEveryVersionPassAndWrongPasswordsFail)
{
    for (const SmallFile& file : smallFiles()) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(file.name + (piped ? " piped" : ""));
            prepare(file.content, file.password);
            const Outcome good = run("-t", piped);
            EXPECT_EQ(good.status, 0);
            EXPECT_EQ(good.out, "");
            EXPECT_EQ(good.err, "");

            prepare(file.content, file.password + "!");
            const Outcome wrong = run("-t", piped);
            EXPECT_EQ(wrong.status, 1);
            EXPECT_EQ(wrong.out, "");
            EXPECT_EQ(wrong.err,
                      (piped ? "-" : folder / "in.aes") + ": Wrong password (or file is corrupted).\n");
        }
    }
}

TEST_F(TestModeTest, EveryTruncationFailsAsDecryptionDoes)
{
    for (const SmallFile& file : smallFiles()) {
        for (std::size_t length = 0; length < file.content.size(); ++length) {
            for (bool piped : {false, true}) {
                SCOPED_TRACE(file.name + " cut to " + std::to_string(length) + (piped ? " piped" : ""));
                expectTestAsDecrypt(file.content.substr(0, length), file.password, piped);
                EXPECT_EQ(lastStatus, 1);
            }
        }
    }
}

// A flipped byte in an extension or the reserved byte goes unnoticed, as the
// format authenticates neither; -t must then pass exactly where -d does.
TEST_F(TestModeTest, EveryFlippedByteHasTheOutcomeOfDecryption)
{
    for (const SmallFile& file : smallFiles()) {
        for (std::size_t at = 0; at < file.content.size(); ++at) {
            for (bool piped : {false, true}) {
                SCOPED_TRACE(file.name + " flipped at " + std::to_string(at) + (piped ? " piped" : ""));
                std::string flipped = file.content;
                flipped[at] ^= 0x01;
                expectTestAsDecrypt(flipped, file.password, piped);
            }
        }
    }
}

// A version byte above 3: the engine's refusal, then a line that says what
// to do, for -t as for -d, from a named file and from a pipe.
TEST_F(TestModeTest, AFileOfAnUnknownVersionGetsAHintUnderTheRefusal)
{
    const std::vector<SmallFile> files = smallFiles();
    const SmallFile& v3 =
        *std::find_if(files.begin(), files.end(), [](const SmallFile& f) { return f.name == "v3"; });
    for (const char version : {'\x04', '\xFF'}) {
        std::string newer = v3.content;
        newer[3] = version;
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(version)) + (piped ? " piped" : ""));
            expectTestAsDecrypt(newer, v3.password, piped);
            EXPECT_EQ(lastStatus, 1);
            const std::string name = piped ? "-" : input;
            EXPECT_EQ(
                run("-t", piped).err,
                name + ": Vendrillon reads only versions 0 to 3 of the AES Crypt file format.\n" + name
                    + ": The file may be of a newer version of the format; open it with the program that "
                      "wrote it.\n");
        }
    }
}

TEST_F(ToolTest, TestChecksEveryFileAndWritesNothing)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, sampleBytes(65536 + 3));
    expectSuccess(encrypt(plain, "pw"));
    std::string damaged = readFile(plain + ".aes");
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged.aes", damaged);
    writeFile(folder / "notes.txt", std::string(200, 'n'));
    const auto before = folderContents();

    const struct {
        std::string file;
        std::string password;
        std::string error;  // empty: the test passes
    } cases[] = {
        {plain + ".aes", "pw", ""},
        {plain + ".aes", "wrong", "Wrong password (or file is corrupted)."},
        {folder / "damaged.aes", "pw", "Bad HMAC (file is corrupted)."},
        {folder / "notes.txt", "pw", "File is corrupted or not an AES Crypt (or Vendrillon) file."},
        {folder / "missing.aes", "pw", "Selected file does not exist!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        const Outcome outcome = withPassword("-t", c.file, c.password, {});
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.error.empty() ? "" : c.file + ": " + c.error + "\n");
        EXPECT_EQ(folderContents(), before);
    }

    // Asked once, as for decryption, and every FILE is tried.
    prompt.answers = {"pw"};
    const Outcome several = runTool({"-t", plain + ".aes", folder / "damaged.aes", plain + ".aes"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.err, folder / "damaged.aes" + ": Bad HMAC (file is corrupted).\n");
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: "}));
}

}  // namespace
}  // namespace tandemvale::tooltest
