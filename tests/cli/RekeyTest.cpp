// --rekey through the tool: the version written, the passwords asked, the
// permission bits kept, and FILE left exactly as it was on any failure.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "support/EngineHelpers.h"
#include "ToolFixture.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::tooltest {
using namespace cli;
namespace {

// In this fixture every file starts out encrypted with the password "old" from a fixed 100000-byte
// content, so opensWith can compare the result against that content after any rekey.
class RekeyTest : public ToolTest {
protected:
    // Writes the plaintext and encrypts it to `name` with the given options plus -o. The plaintext
    // is then removed, leaving only the encrypted file among the test's own files.
    std::string encryptedFile(const std::string& name, std::vector<std::string> options = {})
    {
        writeFile(folder / "plain", content);
        options.insert(options.end(), {"-o", folder / name});
        expectSuccess(encrypt(folder / "plain", "old", options));
        // Removing the plaintext keeps the folder contents down to the encrypted file and the
        // password files that the failure tests check for.
        std::filesystem::remove(folder / "plain");
        return folder / name;
    }
    // The current password goes into one password file and the new one into a second file, each
    // followed by a newline. The extra options come before FILE, which is always the last
    // argument.
    Outcome rekey(const std::string& file, const std::string& current, const std::string& fresh,
                  std::vector<std::string> extra = {})
    {
        writeFile(folder / "new-password", fresh + "\n");
        std::vector<std::string> args{"--rekey", "--password-file", passwordFile(current + "\n"),
                                      "--new-password-file", folder / "new-password"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return runTool(args);
    }
    // Reads only the header, given the file's real size, so the version and iteration count can be
    // checked without decrypting.
    vendrillon::FileInfo headerOf(const std::string& file)
    {
        vendrillon::FileSource source(file);
        return vendrillon::inspectHeader(source, std::filesystem::file_size(file));
    }
    // Decrypts with `password` and says whether the content came back.
    bool opensWith(const std::string& file, const std::string& password)
    {
        // Decrypts into a scratch file with --force, so repeated checks can overwrite it. The
        // scratch file is removed afterwards so the folder holds the same names as before.
        const Outcome outcome = decrypt(file, password, {"-o", folder / "check", "--force"});
        const bool opened = outcome.status == 0 && readFile(folder / "check") == content;
        std::filesystem::remove(folder / "check");
        return opened;
    }

    const std::string content = sampleBytes(100000);
};

TEST_F(RekeyTest, EachVersionIsWrittenAsAsked)
{
    // Each case says how the file is encrypted, which options go to --rekey, and the header
    // version and iteration count expected afterwards. A version 2 header has no count, so its
    // count is nullopt.
    const struct {
        const char* what;
        std::vector<std::string> written;  // how the file is made
        std::vector<std::string> options;  // of --rekey
        unsigned version;
        std::optional<std::uint32_t> iterations;
    } cases[] = {
        {"2 stays 2", {}, {}, 2, std::nullopt},
        {"2 to 3", {}, {"--format", "3", "--iterations", "1000"}, 3, 1000},
        {"2 to 3 with the usual count", {}, {"--format=3"}, 3, vendrillon::defaultIterations},
        {"3 stays 3 with its count", {"--format", "3", "--iterations", "1234"}, {}, 3, 1234},
        {"3 with a new count", {"--format", "3", "--iterations", "1234"}, {"--iterations", "2000"}, 3, 2000},
        {"3 to 2", {"--format", "3", "--iterations", "1234"}, {"--format", "2"}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly encrypted file and removes it at the end, so no case
        // sees another's output.
        const std::string file = encryptedFile("file.aes", c.written);
        expectSuccess(rekey(file, "old", "new", c.options));
        const vendrillon::FileInfo header = headerOf(file);
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.iterations, c.iterations);
        EXPECT_TRUE(opensWith(file, "new"));
        // The old password must stop working, which shows the key really changed rather than the
        // header alone.
        EXPECT_FALSE(opensWith(file, "old"));
        std::filesystem::remove(file);
    }
}

TEST_F(RekeyTest, VersionsZeroAndOneBecomeVersionTwo)
{
    // Entries 9 and 10 of the version answers each supply the file bytes, their password and their
    // plaintext in hex. After a rekey, each must read back as version 2.
    for (const std::size_t index : {std::size_t{9}, std::size_t{10}}) {
        const testsupport::Record& vector = testsupport::versionAnswers().files.at(index);
        const testsupport::Bytes bytes = testsupport::fromHex(vector.at("file"));
        const std::string file = folder / "old.aes";
        writeFile(file, std::string(bytes.begin(), bytes.end()));
        expectSuccess(rekey(file, vector.at("password"), "new"));
        EXPECT_EQ(headerOf(file).version, 2u);
        expectSuccess(decrypt(file, "new", {"-o", folder / "back", "--force"}));
        const testsupport::Bytes plain = testsupport::fromHex(vector.at("plaintext"));
        EXPECT_EQ(readFile(folder / "back"), std::string(plain.begin(), plain.end()));
        // Asking for a count of a file that stays version 2 is refused before any password.
        const Outcome refused = rekey(file, "new", "newer", {"--iterations", "5"});
        EXPECT_EQ(refused.status, 1);
        // The refusal names the file and the version it will keep, and tells the user to add
        // --format 3.
        EXPECT_EQ(refused.err,
                  file
                      + ": Option --iterations is for version 3; this version 2 file is written as "
                        "version 2, so add --format 3.\n");
    }
}

TEST_F(RekeyTest, AnyFailureLeavesTheFileExactlyAsItWas)
{
    const std::string file = encryptedFile("file.aes");
    const std::string original = readFile(file);
    std::string damaged = original;
    // A single bit is flipped at offset 5000 of the encrypted file. With the right password, the
    // expected error is the HMAC failure, not a password failure.
    damaged[5000] ^= 1;
    const struct {
        const char* what;
        std::string bytes;
        std::string current;
        std::string error;
    } cases[] = {
        {"a wrong current password", original, "wrong", "Wrong password (or file is corrupted)."},
        {"a damaged file", damaged, "old", "Bad HMAC (file is corrupted)."},
        {"a cut file", original.substr(0, 3000), "old", "File is corrupted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's bytes overwrite the file before each run. After the failure, the file must
        // hold exactly those bytes again.
        writeFile(file, c.bytes);
        const Outcome outcome = rekey(file, c.current, "new");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, file + ": " + c.error + "\n");
        EXPECT_EQ(readFile(file), c.bytes);
        // No temporary or partial output may be left beside the file.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"file.aes", "password", "new-password"}));
    }
}

TEST_F(RekeyTest, AnInterruptBeforeTheCommitLeavesTheFileAsItWas)
{
    const std::string file = encryptedFile("file.aes");
    const std::string original = readFile(file);
    // The hook runs at each checkpoint. Setting interruptedBy only at beforeCommit makes the run
    // end with the interrupt message just before the file would be replaced.
    hooks.reached = [this](Checkpoint where) {
        if (where == Checkpoint::beforeCommit)
            interruptedBy = SIGINT;
    };
    const Outcome outcome = rekey(file, "old", "new");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, file + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(folderContents(), (std::set<std::string>{"file.aes", "password", "new-password"}));
}

TEST_F(RekeyTest, TheFileKeepsItsPermissionBits)
{
    const std::string file = encryptedFile("file.aes");
    // When the file is replaced in place, its exact mode bits must be kept; here they are set to
    // 0640.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    expectSuccess(rekey(file, "old", "new"));
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Masking with 07777 drops the file type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(RekeyTest, OutputWritesElsewhereAndLeavesTheFile)
{
    const std::string file = encryptedFile("file.aes");
    const std::string original = readFile(file);
    const std::string output = folder / "renewed.aes";
    expectSuccess(rekey(file, "old", "new", {"-o", output}));
    EXPECT_EQ(readFile(file), original);
    EXPECT_TRUE(opensWith(output, "new"));
    // Without --force an existing OUTPUT is refused, and it still opens with the password it had
    // before.
    const Outcome exists = rekey(file, "old", "newer", {"-o", output});
    EXPECT_EQ(exists.status, 1);
    EXPECT_TRUE(opensWith(output, "new"));
    expectSuccess(rekey(file, "old", "newer", {"-o", output, "--force"}));
    EXPECT_TRUE(opensWith(output, "newer"));
}

// A new OUTPUT is made from FILE: a file only its owner may read gives one
// only its owner may read, whatever the umask allows.
TEST_F(RekeyTest, AnOutputElsewhereTakesTheFilesPermissionBits)
{
    const std::string file = encryptedFile("file.aes");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const std::string output = folder / "renewed.aes";
    // A umask of 022 would let a fresh file be read by group and others. The output must still be
    // 0600, so its bits come from FILE, not from the mask. The mask is restored straight after the
    // run.
    const mode_t previousMask = ::umask(022);
    const Outcome outcome = rekey(file, "old", "new", {"-o", output});
    ::umask(previousMask);
    expectSuccess(outcome);
    struct stat status { };
    ASSERT_EQ(::stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A file size limit on this process for as long as the object lives, with
// SIGXFSZ ignored as the tool ignores it: writes past the limit fail.
class FileSizeLimit {
public:
    // The old SIGXFSZ action is saved while SIG_IGN is installed, so a write past the limit fails
    // with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
        : previousAction_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft limit back.
        const rlimit limited{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the saved file size limit first, then the saved signal action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousAction_);
    }
    // A copy would restore the saved limit and action a second time when it is destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousAction_)(int);
};

// The output's own failure is what the user reads, not the reader's note
// that the writer stopped taking plaintext.
TEST_F(RekeyTest, AnOutputThatFailsReportsItsOwnError)
{
    // Larger than the plaintext the reader may hold for the writer, so that
    // the reader is still writing when the writer fails.
    writeFile(folder / "large", sampleBytes(2 * 1024 * 1024));
    // The file is encrypted before any limit is set, since both the 2 MiB plaintext and its
    // encryption exceed 256 KiB.
    expectSuccess(encrypt(folder / "large", "old", {"-o", folder / "file.aes"}));
    std::filesystem::remove(folder / "large");
    const std::string file = folder / "file.aes";
    const std::string original = readFile(file);
    Outcome outcome;
    {
        // The limit lasts only for the rekey run; leaving the block lifts it before the checks
        // read the file.
        const FileSizeLimit limit(256 * 1024);
        outcome = rekey(file, "old", "new");
    }
    EXPECT_EQ(outcome.status, 1);
    // The message must be the output's own write failure, with the system's "File too large" text.
    EXPECT_EQ(outcome.err, file + ": Unable to write output: File too large.\n");
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(folderContents(), (std::set<std::string>{"file.aes", "password", "new-password"}));
}

// Rekeying one name of a file with other hard links would leave those names
// opening with the old password: refused, with their count, before any
// password is asked, unless --force says to rekey this name alone.
TEST_F(RekeyTest, AFileWithOtherHardLinksIsRefusedWithoutForce)
{
    const std::string file = encryptedFile("file.aes");
    const std::string original = readFile(file);
    // A first link and then a second are added, so both the singular and the plural wording of the
    // refusal are checked.
    for (const int others : {1, 2}) {
        SCOPED_TRACE(others);
        const std::string link = folder / ("link" + std::to_string(others));
        std::filesystem::create_hard_link(file, link);
        const std::string count = others == 1 ? "1 other name (a hard link)" : "2 other names (hard links)";

        // No password options are given at all. The refusal must come before any password is
        // needed, so the prompt stays unasked.
        const Outcome refused = runTool({"--rekey", file});

        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, file + ": This file has " + count
                                   + " that would still open with the old password; use --force to rekey "
                                     "this name alone.\n");
        EXPECT_TRUE(prompt.asked.empty());
        EXPECT_EQ(readFile(file), original);
    }

    // With --force only the named file is rekeyed; link1 still opens with the old password, as the
    // refusal warned.
    expectSuccess(rekey(file, "old", "new", {"--force"}));
    EXPECT_TRUE(opensWith(file, "new"));
    EXPECT_TRUE(opensWith(folder / "link1", "old"));
}

TEST_F(RekeyTest, OnATerminalTheCurrentPasswordIsAskedThenTheNewOneTwice)
{
    const std::string file = encryptedFile("file.aes");
    // The answers are consumed in order: the current password, the new password, then its
    // confirmation.
    prompt.answers = {"old", "new", "new"};
    expectSuccess(runTool({"--rekey", file}));
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"Current password: ", "New password: ", "Confirm new password: "}));
    EXPECT_TRUE(opensWith(file, "new"));

    prompt.asked.clear();
    // Here the confirmation differs from the new password. The file must stay unchanged even
    // though the current password was right.
    prompt.answers = {"new", "newer", "typo"};
    const std::string before = readFile(file);
    const Outcome differ = runTool({"--rekey", file});
    EXPECT_EQ(differ.status, 1);
    EXPECT_EQ(differ.err, "tandemvale-cli: Passwords do not match!\n");
    EXPECT_EQ(readFile(file), before);
}

}  // namespace
}  // namespace tandemvale::tooltest
