// Where the tool's output lands when something is at its name already: a
// file that another program makes there while the run goes on stays unless
// --force says otherwise, a replaced file stays its owner's, and another
// user's link in a shared folder does not lead the output elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

using namespace cli;
namespace fs = std::filesystem;

constexpr uid_t someUser = 1234;

class CommitTest : public ToolTest {
protected:
    // FILE encrypted to FILE.aes with the password "pw".
    void encryptedFile(const std::string& name, const std::string& content)
    {
        writeFile(folder / name, content);
        expectSuccess(encrypt(folder / name, "pw", {"-o", folder / (name + ".aes")}));
    }
};

struct AppearingCase {
    const char* what;
    std::vector<std::string> args;  // before the FILE, with "-o OUT"
    std::string file;               // under the scratch folder; "-": standard input
    std::string standardInputFrom;  // for "-": the file whose bytes come in
    Checkpoint at;                  // when the other program makes OUT
};

// The output's name is free when the run starts; another program makes a
// file there before the tool's output is in place, even at the very last
// moment. Without --force the run fails as if the file had been there from
// the start, and the other program's file stays; with it, it is replaced.
TEST_F(CommitTest, FileThatAppearsAtTheOutputNameDuringTheRunIsKeptWithoutForce)
{
    const std::string plain = sampleBytes(5000);
    encryptedFile("data", plain);
    writeFile(folder / "new-password", "new\n");
    const std::string out = folder / "out";
    const std::string theirs = "the other program's file";
    const AppearingCase cases[] = {
        {"-d from standard input", {"-d"}, "-", "data.aes", Checkpoint::endOfInput},
        {"-e from standard input", {"-e"}, "-", "data", Checkpoint::endOfInput},
        {"-d", {"-d"}, "data.aes", "", Checkpoint::beforeCommit},
        {"-e", {"-e"}, "data", "", Checkpoint::beforeCommit},
        {"-d --salvage", {"-d", "--salvage"}, "data.aes", "", Checkpoint::beforeCommit},
        {"--rekey -o",
         {"--rekey", "--new-password-file", folder / "new-password"},
         "data.aes",
         "",
         Checkpoint::beforeCommit},
    };
    for (const AppearingCase& c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (force ? " --force" : ""));
            fs::remove(out);
            const std::set<std::string> before = folderContents();
            standardInput = c.standardInputFrom.empty() ? "" : readFile(folder / c.standardInputFrom);
            bool appeared = false;
            hooks.reached = [&](Checkpoint where) {
                if (where == c.at && !appeared) {
                    appeared = true;
                    writeFile(out, theirs);
                }
            };
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--password-file", passwordFile("pw\n"), "-o", out});
            if (force)
                args.push_back("--force");
            const std::string file = c.file == "-" ? c.file : folder / c.file;
            args.push_back(file);
            const Outcome outcome = runTool(args);
            hooks.reached = nullptr;

            EXPECT_TRUE(appeared);
            std::set<std::string> after = before;
            after.insert("out");
            EXPECT_EQ(folderContents(), after) << "no temporary file is left";
            if (force) {
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_NE(readFile(out), theirs);
            } else {
                EXPECT_EQ(outcome.status, 1);
                EXPECT_EQ(outcome.err,
                          file + ": \"" + out + "\" already exists; use --force to replace it.\n");
                EXPECT_EQ(readFile(out), theirs);
            }
        }
    }
}

#define SKIP_UNLESS_ROOT()                                                                                   \
    if (::geteuid() != 0)                                                                                    \
    GTEST_SKIP() << "needs root: only root gives files to other users"

struct Ownership {
    uid_t owner;
    gid_t group;
    std::string bits;
};

Ownership ownershipOf(const std::string& file)
{
    struct stat info { };
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    char bits[8];
    std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return {info.st_uid, info.st_gid, bits};
}

void expectOwnership(const std::string& file, uid_t owner, gid_t group, const std::string& bits)
{
    const Ownership now = ownershipOf(file);
    EXPECT_EQ(now.owner, owner) << file;
    EXPECT_EQ(now.group, group) << file;
    EXPECT_EQ(now.bits, bits) << file;
}

// Root re-encrypting a user's private file, or decrypting over a user's
// file with --force, leaves a file the user still owns.
TEST_F(CommitTest, ReplacedFilesStayTheirOwners)
{
    SKIP_UNLESS_ROOT();
    encryptedFile("data", sampleBytes(3000));
    const std::string encrypted = folder / "data.aes";
    ASSERT_EQ(::chown(encrypted.c_str(), someUser, someUser), 0);
    ASSERT_EQ(::chmod(encrypted.c_str(), 0600), 0);
    writeFile(folder / "new-password", "new\n");
    expectSuccess(runTool({"--rekey", "--password-file", passwordFile("pw\n"), "--new-password-file",
                           folder / "new-password", encrypted}));
    expectOwnership(encrypted, someUser, someUser, "0600");

    const std::string plain = folder / "data";
    ASSERT_EQ(::chown(plain.c_str(), someUser, 0), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    expectSuccess(decrypt(encrypted, "new", {"--force"}));
    expectOwnership(plain, someUser, 0, "0600");
}

// root's `-e --force report` in a folder like /tmp, where another user
// made report.aes a link to a file only root may write: refused, the file
// untouched.
TEST_F(CommitTest, ForceDoesNotFollowAnotherUsersLinkInASharedFolder)
{
    SKIP_UNLESS_ROOT();
    const std::string victim = folder / "victim";
    writeFile(victim, "root's own file");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string report = shared + "/report";
    writeFile(report, "report");
    fs::create_symlink(victim, report + ".aes");
    ASSERT_EQ(::lchown((report + ".aes").c_str(), someUser, someUser), 0);

    const Outcome outcome = encrypt(report, "pw", {"--force"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              report + ": \"" + report
                  + ".aes\" is a link that another user made in a shared folder; it is not followed.\n");
    EXPECT_EQ(readFile(victim), "root's own file");
    EXPECT_TRUE(fs::is_symlink(report + ".aes"));
}

}  // namespace
}  // namespace tandemvale::tooltest
