// -t: good files of every version, wrong passwords, every truncation and
// every flipped byte of small files, from named files and from a pipe. The
// outcome is always -d's, and -t leaves the folder as it found it.
#include <gtest/gtest.h>

#include <algorithm>

#include "../engine/EngineTestSupport.h"
#include "ToolFixture.h"

namespace tandemvale::cli {
namespace {

using enginetest::Bytes;
using enginetest::fromHex;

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
    for (const enginetest::Record& vector : enginetest::versionAnswers().files) {
        const bool small = vector.at("plaintext").size() / 2 == 16 && vector.count("iterations") == 0;
        const bool smallV3 = vector.count("iterations") && vector.at("iterations") == "1000"
                             && vector.at("plaintext").size() / 2 == 14;
        if (small || smallV3)
            files.push_back(
                {"v" + vector.at("version"), textOf(fromHex(vector.at("file"))), vector.at("password")});
    }
    const enginetest::Record& v2 = enginetest::knownAnswers().files.at(2);  // 16 bytes of plaintext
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

}  // namespace
}  // namespace tandemvale::cli
