// The tool at its edges, in-process: an interrupt at each point of a run, a
// FILE that changes between the check and the decryption to standard
// output, names that hold control sequences, and standard output that
// cannot be written.
#include <csignal>
#include <fstream>
#include <streambuf>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

using namespace cli;

// ---- an interrupt at each checkpoint ----------------------------------------

struct InterruptCase {
    const char* name;
    const char* mode;  // "-e" or "-d"
    bool fromStandardInput;
    Checkpoint at;
};

void PrintTo(const InterruptCase& c, std::ostream* os)
{
    *os << c.name;
}

class InterruptAt : public ToolTest, public ::testing::WithParamInterface<InterruptCase> { };

// Whatever point the signal comes at before the commit, the file that was
// there stays as it was and nothing new is left beside it: a producer killed
// by the same Ctrl+C ends its pipe as if it had finished, and a truncated
// input must not replace a good output.
TEST_P(InterruptAt, LeavesTheExistingOutputAsItWas)
{
    const InterruptCase& c = GetParam();
    const std::string plain = sampleBytes(300 * 1024);
    writeFile(folder / "data", plain);
    ASSERT_EQ(encrypt(folder / "data", "pw").status, 0);
    const bool encrypting = std::string(c.mode) == "-e";
    const std::string input = encrypting ? folder / "data" : folder / "data.aes";
    const std::string output = folder / "existing";
    writeFile(output, "the user's only copy");
    const std::string key = passwordFile("pw\n");
    const std::set<std::string> before = folderContents();

    std::string fileArgument = input;
    if (c.fromStandardInput) {
        standardInput = readFile(input);
        fileArgument = "-";
    }
    bool reachedIt = false;
    hooks.reached = [this, &c, &reachedIt](Checkpoint where) {
        if (where == c.at && !reachedIt) {
            reachedIt = true;
            interruptedBy = SIGINT;
        }
    };

    const Outcome outcome = runTool({c.mode, "--force", "--password-file", key, "-o", output, fileArgument});

    EXPECT_TRUE(reachedIt);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, fileArgument + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(readFile(output), "the user's only copy");
    EXPECT_EQ(folderContents(), before);
}

// A named FILE is read to its known length when decrypted: no read meets its end.
INSTANTIATE_TEST_SUITE_P(
    EveryPoint, InterruptAt,
    ::testing::Values(InterruptCase{"EncryptFileBeforeRead", "-e", false, Checkpoint::beforeRead},
                      InterruptCase{"EncryptFileAtEnd", "-e", false, Checkpoint::endOfInput},
                      InterruptCase{"EncryptFileBeforeCommit", "-e", false, Checkpoint::beforeCommit},
                      InterruptCase{"EncryptPipeBeforeRead", "-e", true, Checkpoint::beforeRead},
                      InterruptCase{"EncryptPipeAtEnd", "-e", true, Checkpoint::endOfInput},
                      InterruptCase{"EncryptPipeBeforeCommit", "-e", true, Checkpoint::beforeCommit},
                      InterruptCase{"DecryptFileBeforeRead", "-d", false, Checkpoint::beforeRead},
                      InterruptCase{"DecryptFileBeforeCommit", "-d", false, Checkpoint::beforeCommit},
                      InterruptCase{"DecryptPipeBeforeRead", "-d", true, Checkpoint::beforeRead},
                      InterruptCase{"DecryptPipeAtEnd", "-d", true, Checkpoint::endOfInput},
                      InterruptCase{"DecryptPipeBeforeCommit", "-d", true, Checkpoint::beforeCommit}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// To standard output there is no commit to hold back; the trailer that
// would make a cut stream look whole is not written either.
TEST_F(ToolTest, InterruptAtTheEndOfAPipeWritesNoTrailer)
{
    standardInput = sampleBytes(100 * 1024);
    hooks.reached = [this](Checkpoint where) {
        if (where == Checkpoint::endOfInput)
            interruptedBy = SIGINT;
    };

    const Outcome outcome = runTool({"-e", "--password-file", passwordFile("pw\n"), "-o", "-", "-"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "-: Interrupted; what went to standard output is incomplete.\n");
    // The header and whole chunks at most: never the final-size byte and HMAC.
    EXPECT_LT(outcome.out.size(), standardInput.size());
}

// ---- a FILE changed between the check and the decryption -------------------

struct ChangeCase {
    std::size_t offset;       // of the flipped byte in the encrypted file
    std::size_t expectedOut;  // plaintext bytes released before the change is seen
};

// Each case flips one byte after the whole file was checked: no byte of the
// segment it lies in, nor of any later one, may reach standard output;
// everything before it is the true plaintext.
TEST_F(ToolTest, ChangeBetweenCheckAndDecryptionReleasesOnlyCheckedBytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    const std::string plain = sampleBytes(3 * mebibyte + 1000);
    writeFile(folder / "data", plain);
    ASSERT_EQ(encrypt(folder / "data", "pw").status, 0);
    const std::string encrypted = readFile(folder / "data.aes");

    // The file is read in whole segments of a mebibyte; the pipeline hands
    // plaintext on only in whole chunks, so released bytes are a prefix of
    // the plaintext and stop at or before the changed segment.
    for (const std::size_t offset : {std::size_t{200}, 2 * mebibyte + 5, encrypted.size() - 1}) {
        SCOPED_TRACE(offset);
        writeFile(folder / "data.aes", encrypted);
        hooks.betweenPasses = [&](const std::string& file) {
            std::string changed = encrypted;
            changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
            std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
            stream.seekp(static_cast<std::streamoff>(offset));
            stream.put(changed[offset]);
        };

        const Outcome outcome = decrypt(folder / "data.aes", "pw", {"-o", "-"});

        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, folder / "data.aes"
                                   + ": The file changed after it was checked; what went to standard "
                                     "output is incomplete.\n");
        EXPECT_LE(outcome.out.size(), offset / mebibyte * mebibyte);
        EXPECT_EQ(outcome.out, plain.substr(0, outcome.out.size()));
    }
}

TEST_F(ToolTest, UnchangedFileDecryptsToStandardOutputWhole)
{
    const std::string plain = sampleBytes(2 * 1024 * 1024 + 77);
    writeFile(folder / "data", plain);
    ASSERT_EQ(encrypt(folder / "data", "pw").status, 0);
    hooks.betweenPasses = [](const std::string&) {};

    const Outcome outcome = decrypt(folder / "data.aes", "pw", {"-o", "-"});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, plain);
}

// ---- names on the terminal --------------------------------------------------

TEST_F(ToolTest, NamesReachStandardErrorEscaped)
{
    const std::string hostile = folder / "report\x1b]0;OWNED\a\x1b[2J";
    const std::string shown = folder / "report\\x1B]0;OWNED\\x07\\x1B[2J";
    writeFile(hostile, "plain");
    writeFile(hostile + ".aes", "exists");

    // "already exists", then a missing FILE, then an engine message that
    // quotes the name.
    EXPECT_EQ(encrypt(hostile, "pw").err,
              shown + ": \"" + shown + ".aes\" already exists; use --force to replace it.\n");
    EXPECT_EQ(decrypt(hostile + "x.aes", "pw").err, shown + "x.aes: Selected file does not exist!\n");
    EXPECT_EQ(encrypt(hostile, "pw", {"-o", hostile + "/"}).err,
              shown + ": \"" + shown + "/\" is a folder, not a file.\n");
}

// The bytes on either side of printable ASCII: DEL (0x7F) erases a character
// on many terminals, and 0x1F and 0x80 are no more printable than it.
TEST_F(ToolTest, BytesAroundPrintableAsciiAreEscaped)
{
    const std::string name = folder / "edge \x1f~\x7f\x80";
    const std::string shown = folder / "edge \\x1F~\\x7F\\x80";

    EXPECT_EQ(decrypt(name + ".aes", "pw").err, shown + ".aes: Selected file does not exist!\n");
}

TEST_F(ToolTest, ProgressLineShowsTheNameEscaped)
{
    const std::string hostile = folder / "big\x1b[2J";
    writeFile(hostile, sampleBytes(4096));
    settings.errIsTerminal = true;
    settings.progressThreshold = 1024;

    const Outcome outcome = encrypt(hostile, "pw");

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("big\\x1B[2J: 100%"), std::string::npos) << outcome.err;
}

// ---- standard output that cannot be written ---------------------------------

// Refuses every byte, as a full disk does.
class FullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(ToolTest, FailedWritesToStandardOutputAreReported)
{
    writeFile(folder / "data", "plain");
    ASSERT_EQ(encrypt(folder / "data", "pw").status, 0);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--info", folder / "data.aes"}, {"--version"}, {"--help"}}) {
        SCOPED_TRACE(args.front());
        FullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        std::istringstream in;
        ToolIo io(out, err, in, prompt);

        EXPECT_EQ(run(args, io), 1);
        EXPECT_NE(err.str().find("Unable to write standard output."), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace tandemvale::tooltest
