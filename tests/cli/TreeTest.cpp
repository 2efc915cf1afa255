// -r over folder trees: which files each mode takes and where their outputs
// go, a walk that never leaves the tree, --update that rewrites only what
// changed, and an interrupt that leaves every output absent or complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

namespace fs = std::filesystem;

// A name that is not UTF-8, kept byte for byte by every mode.
const std::string notUtf8 = "caf\xe9 \xff";

// Everything below `root`, relative, as "name", "folder/" or "link@".
std::set<std::string> treeOf(const fs::path& root)
{
    std::set<std::string> names;
    // The iterator's default options follow no link to a folder, so a/loop and linkdir are listed
    // once each as links, and the listing ends even though the tree holds a loop.
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
         ++entry) {
        const std::string name = entry->path().lexically_relative(root).string();
        // The link test comes first because is_directory follows the link: without it, linkdir
        // would be listed as "linkdir/".
        if (entry->is_symlink())
            names.insert(name + "@");
        else if (entry->is_directory())
            names.insert(name + "/");
        else
            names.insert(name);
    }
    return names;
}

// Adds to ToolTest a fixed tree to walk and a runner for recursive runs; src and mirror are the
// two folders most tests walk and write, both inside the fixture's folder.
class TreeTest : public ToolTest {
protected:
    // Nested folders, an empty folder and file, a loop of links, links to a
    // file and to a folder, a FIFO and a name that is not UTF-8.
    void makeTree(const std::string& root)
    {
        fs::create_directories(root + "/a/b");
        fs::create_directory(root + "/void");
        writeFile(root + "/top.txt", sampleBytes(5000));
        writeFile(root + "/empty", "");
        writeFile(root + "/a/b/deep", sampleBytes(100));
        writeFile(root + "/a/" + notUtf8, "bytes");
        // The target ".." is relative to a, so a/loop leads back to the root and makes a loop of
        // folders.
        fs::create_directory_symlink("..", root + "/a/loop");
        fs::create_symlink("top.txt", root + "/linkfile");
        fs::create_directory_symlink("a", root + "/linkdir");
        // An ASSERT in a void helper returns from makeTree alone; the test goes on with the
        // failure recorded.
        ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    }

    Outcome runTree(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"-r", "--password-file", passwordFile("pw\n")});
        // --rekey also needs a new password: its file is written into the fixture's folder, and
        // its option goes right after --rekey, ahead of the -r inserted above.
        if (args.front() == "--rekey") {
            writeFile(folder / "new-password", "new\n");
            args.insert(args.begin() + 1, {"--new-password-file", folder / "new-password"});
        }
        return runTool(args);
    }

    std::string src() const { return folder / "src"; }
    std::string mirror() const { return folder / "mirror"; }
};

// Three links and the FIFO are the entries that are not regular files, and every mode passes them
// over; "pipe" has no mark because treeOf marks only links and folders.
const std::set<std::string> links = {"a/loop@", "linkfile@", "linkdir@", "pipe"};
// The four regular files of makeTree; "empty" shows that a zero-length file is taken too.
const std::set<std::string> plainFiles = {"top.txt", "empty", "a/b/deep", "a/" + notUtf8};

// For example, {"top.txt", "empty"} with ".aes" gives {"empty.aes", "top.txt.aes"}.
std::set<std::string> withSuffix(const std::set<std::string>& names, const std::string& suffix)
{
    std::set<std::string> out;
    for (const std::string& name : names)
        out.insert(name + suffix);
    return out;
}

// Union of the sets; a name found in more than one set comes out once.
std::set<std::string> united(std::initializer_list<std::set<std::string>> sets)
{
    std::set<std::string> all;
    for (const auto& set : sets)
        all.insert(set.begin(), set.end());
    return all;
}

// The real folders of makeTree in treeOf's form; a mirror holds all of them, the empty "void/"
// too.
const std::set<std::string> folders = {"a/", "a/b/", "void/"};

TEST_F(TreeTest, EncryptsEveryRegularFileBesideOrIntoAMirrorAndDecryptsItBack)
{
    makeTree(src());
    Outcome encrypted = runTree({"-e", src(), "-o", mirror()});
    EXPECT_EQ(encrypted.status, 0) << encrypted.err;
    // The 4 written are the four plainFiles; the 4 passed over are the three links and the FIFO.
    EXPECT_EQ(encrypted.err, "tandemvale-cli: 4 written, 4 passed over, 0 failed.\n");
    EXPECT_EQ(treeOf(mirror()), united({folders, withSuffix(plainFiles, ".aes")}));
    EXPECT_EQ(treeOf(src()), united({folders, plainFiles, links}));  // the originals untouched

    // The mirror holds only folders and the four .aes files, so nothing is passed over, and each
    // output drops ".aes".
    Outcome decrypted = runTree({"-d", mirror(), "-o", folder / "back"});
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(decrypted.err, "tandemvale-cli: 4 written, 0 passed over, 0 failed.\n");
    EXPECT_EQ(treeOf(folder / "back"), united({folders, plainFiles}));
    // Compared byte for byte under the same names, the name that is not UTF-8 included.
    for (const std::string& name : plainFiles)
        EXPECT_EQ(readFile(folder / ("back/" + name)), readFile(src() + "/" + name)) << name;
}

// The modes on a tree encrypted beside its files: each takes the .aes files
// only, and passes over the plaintexts, the links and the FIFO.
struct ModeCase {
    const char* name;
    // The mode's options; the test appends the folder and, when mirrored is set, -o and the
    // mirror.
    std::vector<std::string> options;
    // True: outputs go into mirror() and are checked there; false: they go beside the inputs, and
    // only the names in src are checked.
    bool mirrored;
    std::string outputSuffix;  // after the .aes name less ".aes"; empty: none written
    std::string summary;
};

class TreeModeTest : public TreeTest, public ::testing::WithParamInterface<ModeCase> { };

TEST_P(TreeModeTest, TakesTheEncryptedFilesOnly)
{
    const ModeCase& mode = GetParam();
    makeTree(src());
    // After this, src holds the four plaintexts, their four .aes files and the four entries of
    // links: each mode takes the 4 .aes files and passes over the other 8.
    ASSERT_EQ(runTree({"-e", src()}).status, 0);
    const std::set<std::string> before = treeOf(src());
    std::vector<std::string> args = mode.options;
    args.push_back(src());
    if (mode.mirrored)
        args.insert(args.end(), {"-o", mirror()});
    const Outcome outcome = runTree(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "tandemvale-cli: " + mode.summary + "\n");
    if (mode.mirrored) {
        // Each mirror name is a plaintext name plus outputSuffix: "top.txt" for -d,
        // "top.txt.salvaged" for salvage, "top.txt.aes" for --rekey.
        const std::set<std::string> expected = mode.outputSuffix == ".aes"
                                                   ? withSuffix(plainFiles, ".aes")
                                                   : withSuffix(plainFiles, mode.outputSuffix);
        EXPECT_EQ(treeOf(mirror()), united({folders, expected}));
    } else {
        // In place, the set of names must stay the same: --rekey writes under the same names, and
        // a second -e writes no .aes.aes.
        EXPECT_EQ(treeOf(src()), before);
    }
}

// The lambda names each instance after ModeCase::name, as in
// Modes/TreeModeTest.TakesTheEncryptedFilesOnly/RekeyInPlace.
INSTANTIATE_TEST_SUITE_P(
    Modes, TreeModeTest,
    ::testing::Values(
        ModeCase{"Test", {"-t"}, false, "", "4 checked, 8 passed over, 0 failed."},
        ModeCase{"DecryptIntoAMirror", {"-d"}, true, "", "4 written, 8 passed over, 0 failed."},
        ModeCase{"SalvageIntoAMirror",
                 {"-d", "--salvage"},
                 true,
                 ".salvaged",
                 "4 written, 8 passed over, 0 failed."},
        ModeCase{"RekeyInPlace", {"--rekey"}, false, "", "4 written, 8 passed over, 0 failed."},
        ModeCase{"RekeyIntoAMirror", {"--rekey"}, true, ".aes", "4 written, 8 passed over, 0 failed."},
        // A second -e passes over its own outputs: no .aes.aes.
        ModeCase{"EncryptAgain", {"-e", "--force"}, false, "", "4 written, 8 passed over, 0 failed."}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Links to a folder outside, a loop, and names made of dots lead nowhere
// but to the files of the tree itself.
TEST_F(TreeTest, NeverLeavesTheTree)
{
    // outside lies beside src in the fixture's folder; from the tree it is reached only through
    // the link "out".
    fs::create_directories(folder / "outside");
    writeFile(folder / "outside/secret", "not part of the tree");
    // "..." and "..x" are ordinary names made of dots, not references to a parent folder.
    fs::create_directories(src() + "/...");
    writeFile(src() + "/.../..x", "dots");
    fs::create_directory_symlink(folder / "outside", src() + "/out");
    // Resolved from src/..., "../.." is the fixture's folder, above the tree.
    fs::create_directory_symlink("../..", src() + "/.../up");
    const Outcome outcome = runTree({"-e", src()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // There is no secret.aes: nothing was written through the link to outside.
    EXPECT_EQ(treeOf(folder / "outside"), std::set<std::string>{"secret"});
    EXPECT_EQ(treeOf(src()), (std::set<std::string>{".../", ".../..x", ".../..x.aes", ".../up@", "out@"}));
    // Only .../..x is taken; the two links are passed over.
    EXPECT_EQ(outcome.err, "tandemvale-cli: 1 written, 2 passed over, 0 failed.\n");
}

TEST_F(TreeTest, RefusesAnOutputFolderInsideTheTreeHoweverItIsSpelled)
{
    makeTree(src());
    fs::create_directory_symlink(src() + "/a", folder / "into");
    // Three spellings of an output inside src: a plain subfolder, a path through the link "into"
    // that resolves to src/a/copy, and src itself.
    for (const std::string& output : std::vector<std::string>{src() + "/copy", folder / "into/copy", src()}) {
        const Outcome outcome = runTree({"-e", src(), "-o", output});
        EXPECT_EQ(outcome.status, 1);
        // The message names the input folder, whatever spelling the output had.
        EXPECT_EQ(outcome.err, src()
                                   + ": The output folder is inside the folder it mirrors; name a folder "
                                     "outside it.\n");
        // Checked after each spelling: a refused run creates neither folder.
        EXPECT_FALSE(exists(src() + "/copy"));
        EXPECT_FALSE(exists(src() + "/a/copy"));
    }
}

// One FILE inside another's tree would run its files twice, at once.
TEST_F(TreeTest, RefusesAFileInsideAnotherFilesTree)
{
    makeTree(src());
    // src/a/b/deep comes after src, which already takes it; find lets the message stand among any
    // other output.
    const Outcome outcome = runTree({"-e", src(), src() + "/a/b/deep"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(src() + "/a/b/deep: Inside " + src() + ", which this run takes already.\n"),
              std::string::npos)
        << outcome.err;
}

// -d of "x.aes.aes" would write "x.aes", which the same run decrypts.
TEST_F(TreeTest, RefusesAnOutputThatIsAnotherInputOfTheFolder)
{
    fs::create_directories(src());
    // x.aes is encrypted again into x.aes.aes and then x is removed, so the folder holds two
    // inputs, and decrypting the second would write the first.
    writeFile(src() + "/x", "inner");
    ASSERT_EQ(encrypt(src() + "/x", "pw").status, 0);
    ASSERT_EQ(encrypt(src() + "/x.aes", "pw").status, 0);
    fs::remove(src() + "/x");
    const Outcome outcome = runTree({"-d", "--force", src()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(src() + "/x.aes.aes: "), std::string::npos) << outcome.err;
    // x was removed before the run, so reading "inner" shows that x.aes was still decrypted
    // correctly beside the refusal.
    EXPECT_EQ(readFile(src() + "/x"), "inner");
}

// stat follows links; a failure is recorded by EXPECT and the zeroed struct is returned, so the
// test goes on.
struct stat statusOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_F(TreeTest, UpdateRewritesOnlyTheChangedFile)
{
    makeTree(src());
    ASSERT_EQ(runTree({"-e", "--update", src(), "-o", mirror()}).status, 0);
    // Inodes of the first outputs: the test reads an output written again as a changed inode.
    std::map<std::string, struct stat> first;
    for (const std::string& name : plainFiles)
        first[name] = statusOf(mirror() + "/" + name + ".aes");

    const Outcome unchanged = runTree({"-e", "--update", src(), "-o", mirror()});
    // The 8 passed over are the four unchanged files, the three links and the FIFO.
    EXPECT_EQ(unchanged.err, "tandemvale-cli: 0 written, 8 passed over, 0 failed.\n");

    writeFile(src() + "/a/b/deep", "changed");
    // The access time stays as it is (UTIME_OMIT); the modification time becomes ten seconds past
    // top.txt's with 0 nanoseconds, so deep's time differs from the one the first run saw, however
    // fast the test runs.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {statusOf(src() + "/top.txt").st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src() + "/a/b/deep").c_str(), later, 0), 0);
    const Outcome updated = runTree({"-e", "--update", src(), "-o", mirror()});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.err, "tandemvale-cli: 1 written, 7 passed over, 0 failed.\n");
    for (const std::string& name : plainFiles) {
        const struct stat now = statusOf(mirror() + "/" + name + ".aes");
        // Only deep's output is a new inode; the three others were not written again.
        EXPECT_EQ(now.st_ino != first[name].st_ino, name == "a/b/deep") << name;
        // Every output carries its input's modification time to the nanosecond; for deep, that is
        // the time set above.
        EXPECT_EQ(now.st_mtim.tv_sec, statusOf(src() + "/" + name).st_mtim.tv_sec) << name;
        EXPECT_EQ(now.st_mtim.tv_nsec, statusOf(src() + "/" + name).st_mtim.tv_nsec) << name;
    }
    ASSERT_EQ(runTree({"-d", mirror() + "/a/b/deep.aes", "-o", folder / "deep"}).status, 0);
    EXPECT_EQ(readFile(folder / "deep"), "changed");
}

// Interrupted at the third commit: each output is whole or not there, no
// temporary file is left, and the run says it did not finish.
TEST_F(TreeTest, InterruptLeavesEveryOutputAbsentOrComplete)
{
    fs::create_directories(src() + "/sub");
    // Twelve files of distinct sizes, with even indices at the top and odd ones in sub: f0,
    // sub/f1, f2 and so on.
    for (int index = 0; index < 12; ++index)
        writeFile(src() + (index % 2 ? "/sub/f" : "/f") + std::to_string(index), sampleBytes(3000 + index));
    settings.filesAtOnce = 2;
    std::atomic<int> commits{0};
    // Sets interruptedBy at the third beforeCommit checkpoint, so two outputs are committed and
    // the third is stopped before its commit.
    hooks.reached = [this, &commits](cli::Checkpoint point) {
        if (point == cli::Checkpoint::beforeCommit && ++commits == 3)
            interruptedBy = SIGINT;
    };
    const Outcome outcome = runTree({"-e", src(), "-o", mirror()});
    // Cleared before the checks below, which also go through runTree and must run to the end.
    hooks.reached = nullptr;
    interruptedBy = 0;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Interrupted"), std::string::npos) << outcome.err;
    std::size_t complete = 0;
    // Folders are skipped; every other name must end in .aes and decrypt to its input, so a
    // leftover temporary or a partial output fails here.
    for (const std::string& name : treeOf(mirror())) {
        if (name.back() == '/')
            continue;
        ASSERT_EQ(name.substr(name.size() - 4), ".aes") << name;
        const Outcome back = runTree({"-d", mirror() + "/" + name, "-o", folder / "check"});
        EXPECT_EQ(back.status, 0) << name << back.err;
        EXPECT_EQ(readFile(folder / "check"), readFile(src() + "/" + name.substr(0, name.size() - 4)));
        fs::remove(folder / "check");
        ++complete;
    }
    // Exactly the two outputs committed before the interrupt.
    EXPECT_EQ(complete, 2u);
}

// As another user a folder can be unreadable even to its owner's group: the
// built program reports it in its place and goes on.
TEST_F(TreeTest, ReportsAnUnreadableFolderAndGoesOn)
{
    // Root is needed to hand the files to another user and to run the program as that user; root
    // itself would read the closed folder anyway.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root (to become another user) and setpriv";
    makeTree(src());
    fs::create_directories(src() + "/closed");
    writeFile(src() + "/closed/hidden", "x");
    writeFile(src() + "/zz", "last");
    const std::string password = passwordFile("pw\n");
    // lchown changes the links themselves, and the iterator follows no folder link, so only
    // entries under the scratch folder change owner.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        ::lchown(entry.path().c_str(), 65534, 65534);
    ::chown(folder.path().c_str(), 65534, 65534);
    ::chmod((src() + "/closed").c_str(), 0);
    // setpriv runs the built program as user and group 65534 with no other groups; stderr goes to
    // the file err so it can be read afterwards.
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                + std::string(TANDEMVALE_CLI_BINARY) + " -e -r --password-file " + password
                                + " " + src() + " -o " + mirror() + " 2>" + folder / "err";
    const int status = std::system(command.c_str());
    ::chmod((src() + "/closed").c_str(), 0700);
    // std::system returns a wait status, so the exit code is read with WEXITSTATUS.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The 5 written are the four plainFiles and zz, the 4 passed over are three links and the
    // FIFO, and the 1 failed is closed, reported by its path before the summary.
    EXPECT_EQ(readFile(folder / "err"),
              src() + "/closed: Permission denied.\ntandemvale-cli: 5 written, 4 passed over, 1 failed.\n");
    EXPECT_TRUE(exists(mirror() + "/zz.aes"));  // the walk went on after it
}

TEST_F(TreeTest, UpdateGoesWithRecursiveOnly)
{
    writeFile(folder / "f", "x");
    // runTool rather than runTree, so no -r is added; the second call has -r and is refused
    // because of -t.
    expectMisuse(runTool({"-e", "--update", folder / "f"}), "Option --update goes with -r only.");
    expectMisuse(runTool({"-t", "-r", "--update", folder / "f"}), "Option --update does not go with -t.");
}

}  // namespace
}  // namespace tandemvale::tooltest
