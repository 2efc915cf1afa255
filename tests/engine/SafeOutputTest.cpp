// SafeOutputFile's commit: the temporary file is its owner's alone while it
// holds data, and the committed file gets the bits it may have, never those
// of the file it replaced beyond that; a file to keep is never replaced, not
// even one that appears during the run; a replaced file's owner, group and
// attributes stay; a link at the output is followed only where the kernel
// would follow it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "support/EngineHelpers.h"
#include "support/ScratchFolder.h"
#include "Vendrillon/errors.h"
#include "Vendrillon/io/placement.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/safeoutput.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
namespace fs = std::filesystem;

namespace {

using TemporaryFile = SafeOutputFile::TemporaryFile;
using Existing = SafeOutputFile::Existing;

constexpr TemporaryFile bothKinds[] = {TemporaryFile::unnamedWherePossible, TemporaryFile::named};

std::string nameOf(TemporaryFile kind)
{
    return kind == TemporaryFile::named ? "named temporary file" : "unnamed temporary file";
}

// Sets the umask for one scope and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : old_(::umask(mask))
    { }
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

std::string octal(mode_t mode)
{
    std::ostringstream text;
    text << '0' << std::oct << mode;
    return text.str();
}

// In octal, so that a failure reads as the bits it is about.
std::string modeBits(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? octal(info.st_mode & 07777) : "(no file)";
}

void writeText(SafeOutputFile& output, std::string_view text)
{
    output.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

class SafeOutputModeTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A file in the scratch folder with exactly `mode`, set-user-ID and all.
    std::string fileWithMode(const std::string& name, mode_t mode) const
    {
        const std::string file = path(name);
        std::ofstream(file) << "old";
        EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
        EXPECT_EQ(modeBits(file), octal(mode)) << file;
        return file;
    }

    // Hidden entries of the scratch folder: a named temporary file.
    std::vector<std::string> hiddenEntries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename().string().front() == '.')
                found.push_back(entry.path().string());
        return found;
    }

    // This process's descriptors of files in the scratch folder with no name
    // (O_TMPFILE shows as "<folder>/#<inode> (deleted)"), as /proc/self/fd
    // paths that stat follows to the file.
    std::vector<std::string> unnamedFiles() const
    {
        std::vector<std::string> found;
        const std::string prefix = folder_.string() + "/#";
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = fs::read_symlink(entry.path(), error).string();
            if (!error && target.compare(0, prefix.size(), prefix) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }

    const ScratchFolder scratch_;
    const fs::path folder_ = scratch_.path();
};

// While data is being written nobody but the owner may open the temporary
// file, whatever the umask allows and whatever the final bits will be: a
// descriptor opened then would go on reading after the bits widen.
TEST_F(SafeOutputModeTest, TemporaryFileIsTheOwnersAloneWhileDataIsWritten)
{
    const UmaskScope umask(0);
    const struct {
        std::optional<mode_t> existing;
        mode_t final;
    } cases[] = {{std::nullopt, 0666}, {0644, 0644}, {0666, 0666}};
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + (each.existing ? " replacing " + octal(*each.existing) : ""));
            const std::string out = each.existing ? fileWithMode("out", *each.existing) : path("out");
            if (!each.existing)
                fs::remove(out);
            SafeOutputFile output(out, SafeOutputFile::Existing::replace, kind);
            writeText(output, "decrypted plaintext");

            const auto named = hiddenEntries();
            const auto unnamed = unnamedFiles();
            if (kind == TemporaryFile::named) {
                EXPECT_TRUE(unnamed.empty()) << "the named path never makes an unnamed file";
            }
            ASSERT_EQ(named.size() + unnamed.size(), 1U) << "one temporary file, where the test can see it";
            EXPECT_EQ(modeBits(named.empty() ? unnamed.front() : named.front()), "0600");

            output.commit();
            EXPECT_EQ(modeBits(out), octal(each.final));
            EXPECT_TRUE(hiddenEntries().empty());
        }
    }
}

// The bits of the committed file. A new output gets 0666 less the umask,
// narrowed to the input's read and write bits; a replaced output gets at most
// the permission bits of the file it replaces, narrowed to the input's: never
// a set-user-ID, set-group-ID or sticky bit, never wider than a private input.
TEST_F(SafeOutputModeTest, CommittedBitsNeverExceedWhatTheyMayBe)
{
    const struct {
        std::optional<mode_t> existing;
        std::optional<mode_t> input;
        mode_t umask;
        mode_t final;
    } cases[] = {
        // New outputs, as before.
        {std::nullopt, std::nullopt, 022, 0644},
        {std::nullopt, std::nullopt, 0, 0666},
        {std::nullopt, 0600, 022, 0600},
        {std::nullopt, 0640, 077, 0600},
        {std::nullopt, 0755, 022, 0644},
        {std::nullopt, 04755, 0, 0644},
        // Replaced outputs: special bits never carry over.
        {04755, std::nullopt, 022, 0755},
        {02755, std::nullopt, 022, 0755},
        {01777, std::nullopt, 0, 0777},
        {06777, 04777, 0, 0777},
        {04755, 0755, 022, 0755},
        // ... nor bits the input does not have.
        {0644, 0600, 022, 0600},
        {0600, 0644, 022, 0600},
        {0644, 0755, 022, 0644},
        {0755, 0644, 022, 0644},
        {0755, 0755, 022, 0755},
        // The umask is for new files only.
        {0604, std::nullopt, 077, 0604},
    };
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": existing " + (each.existing ? octal(*each.existing) : "none")
                         + ", input " + (each.input ? octal(*each.input) : "none") + ", umask "
                         + octal(each.umask));
            const std::string out = each.existing ? fileWithMode("out", *each.existing) : path("out");
            if (!each.existing)
                fs::remove(out);
            const std::string in = fileWithMode("in", each.input.value_or(0644));
            {
                const UmaskScope umask(each.umask);
                SafeOutputFile output(out, SafeOutputFile::Existing::replace, kind);
                if (each.input) {
                    const FileSource input(in);
                    output.takeModeOf(input);
                }
                writeText(output, "new content");
                output.commit();
            }
            EXPECT_EQ(modeBits(out), octal(each.final));
        }
    }
}

std::string nameOf(Existing existing)
{
    return existing == Existing::keep ? "keep" : "replace";
}

// Another program's file, made at the output name while the run goes on.
enum class Appears { beforeTheRun, afterConstruction, rightBeforeTheCommit };

std::string nameOf(Appears moment)
{
    switch (moment) {
    case Appears::beforeTheRun:
        return "there before the run";
    case Appears::afterConstruction:
        return "appears while the data is written";
    case Appears::rightBeforeTheCommit:
        break;
    }
    return "appears right before the commit";
}

// Without permission to replace, the commit never puts the output over a
// file, whenever it came: the other program's file stays, the commit
// throws, and no temporary file is left. With it, the file is replaced.
TEST_F(SafeOutputModeTest, FileThatAppearsIsReplacedOnlyWhenAllowed)
{
    const std::string theirs = "the other program's file";
    for (const TemporaryFile kind : bothKinds) {
        for (const Existing existing : {Existing::keep, Existing::replace}) {
            for (const Appears moment :
                 {Appears::beforeTheRun, Appears::afterConstruction, Appears::rightBeforeTheCommit}) {
                for (const bool asLink : {false, true}) {
                    SCOPED_TRACE(nameOf(kind) + ", " + nameOf(existing) + ", "
                                 + (asLink ? "a dangling link " : "a file ") + nameOf(moment));
                    const std::string out = path("out");
                    auto appear = [&] {
                        if (asLink)
                            fs::create_symlink(path("nowhere"), out);
                        else
                            writeFile(out, theirs);
                    };
                    fs::remove(out);
                    if (moment == Appears::beforeTheRun)
                        appear();
                    std::optional<SafeOutputFile> output;
                    if (existing == Existing::keep && moment == Appears::beforeTheRun) {
                        EXPECT_THROW(output.emplace(out, existing, kind), OutputExists);
                    } else {
                        output.emplace(out, existing, kind);
                        if (moment == Appears::afterConstruction)
                            appear();
                        writeText(*output, "decrypted plaintext");
                        auto commit = [&] {
                            output->commit([&] {
                                if (moment == Appears::rightBeforeTheCommit)
                                    appear();
                            });
                        };
                        if (existing == Existing::keep) {
                            try {
                                commit();
                                ADD_FAILURE() << "the commit replaced the file";
                            } catch (const OutputExists& refusal) {
                                EXPECT_EQ(refusal.what(), messages::outputExists(out));
                            }
                        } else {
                            commit();
                        }
                    }
                    output.reset();
                    if (existing == Existing::replace) {
                        EXPECT_FALSE(fs::is_symlink(out));
                        EXPECT_EQ(readFile(out), "decrypted plaintext");
                    } else if (asLink) {
                        EXPECT_TRUE(fs::is_symlink(out));
                    } else {
                        EXPECT_EQ(readFile(out), theirs);
                    }
                    EXPECT_TRUE(hiddenEntries().empty());
                    EXPECT_TRUE(unnamedFiles().empty());
                }
            }
        }
    }
}

// Makes the file systems lack an operation for one scope.
class FileSystemLacking {
public:
    explicit FileSystemLacking(io::placement::Missing missing)
    {
        io::placement::pretendMissingForTests(missing);
    }
    ~FileSystemLacking() { io::placement::pretendMissingForTests(io::placement::Missing::nothing); }
    FileSystemLacking(const FileSystemLacking&) = delete;
    FileSystemLacking& operator=(const FileSystemLacking&) = delete;
};

// A file system without renameat2's RENAME_NOREPLACE still has hard links:
// the named temporary file is linked at the final name, which never
// replaces, and its own name goes.
TEST_F(SafeOutputModeTest, FileSystemWithoutNoReplaceRenameKeepsFilesThroughALink)
{
    const FileSystemLacking lacking(io::placement::Missing::renameWithoutReplacing);
    const std::string out = path("out");
    for (const bool appears : {false, true}) {
        SCOPED_TRACE(appears ? "a file appears" : "the name stays free");
        fs::remove(out);
        SafeOutputFile output(out, Existing::keep, TemporaryFile::named);
        writeText(output, "new");
        auto commit = [&] {
            output.commit([&] {
                if (appears)
                    writeFile(out, "theirs");
            });
        };
        if (appears) {
            EXPECT_THROW(commit(), OutputExists);
        } else {
            commit();
        }
        EXPECT_EQ(readFile(out), appears ? "theirs" : "new");
        EXPECT_TRUE(hiddenEntries().empty());
    }
}

// A file system that can add a name only by replacing what is there: a file
// to keep cannot be made safely, so the commit says so and leaves nothing.
// Up to that point nobody but the owner could open the data; a file that
// may be replaced still gets its rename.
TEST_F(SafeOutputModeTest, FileSystemThatCannotAddWithoutReplacingCommitsNothing)
{
    const UmaskScope umask(0);
    const FileSystemLacking lacking(io::placement::Missing::renameAndLinks);
    for (const TemporaryFile kind : bothKinds) {
        SCOPED_TRACE(nameOf(kind));
        const std::string out = path("out");
        {
            SafeOutputFile output(out, Existing::keep, kind);
            writeText(output, "decrypted plaintext");
            std::vector<std::string> bitsAtTheLastMoment;
            try {
                output.commit([&] {
                    for (const auto& temporary : hiddenEntries())
                        bitsAtTheLastMoment.push_back(modeBits(temporary));
                    for (const auto& temporary : unnamedFiles())
                        bitsAtTheLastMoment.push_back(modeBits(temporary));
                });
                ADD_FAILURE() << "committed without a way to keep an existing file";
            } catch (const IoError& failure) {
                EXPECT_EQ(failure.what(), messages::cannotAddWithoutReplacing(out));
            }
            EXPECT_EQ(bitsAtTheLastMoment, std::vector<std::string>{"0600"});
        }
        EXPECT_FALSE(exists(out));
        EXPECT_TRUE(hiddenEntries().empty());
        EXPECT_TRUE(unnamedFiles().empty());

        writeFile(out, "old");
        SafeOutputFile replacing(out, Existing::replace, kind);
        writeText(replacing, "new");
        replacing.commit();
        EXPECT_EQ(readFile(out), "new");
        fs::remove(out);
    }
}

// A file that is kept is named while it is still private and given its bits
// afterwards: it ends with the same bits as any new output.
TEST_F(SafeOutputModeTest, NewFileThatKeepsOthersGetsTheUsualBits)
{
    const struct {
        std::optional<mode_t> input;
        mode_t umask;
        mode_t final;
    } cases[] = {{std::nullopt, 022, 0644}, {std::nullopt, 0, 0666}, {0600, 022, 0600}, {0640, 077, 0600}};
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": umask " + octal(each.umask));
            const std::string out = path("out");
            fs::remove(out);
            const std::string in = fileWithMode("in", each.input.value_or(0644));
            {
                const UmaskScope umask(each.umask);
                SafeOutputFile output(out, Existing::keep, kind);
                if (each.input) {
                    const FileSource input(in);
                    output.takeModeOf(input);
                }
                writeText(output, "new content");
                output.commit();
                EXPECT_TRUE(output.durable());
            }
            EXPECT_EQ(modeBits(out), octal(each.final));
            EXPECT_EQ(readFile(out), "new content");
        }
    }
}

// Owners other than root: only root may give them files.
constexpr uid_t someUser = 1234;
constexpr uid_t anotherUser = 4321;

#define SKIP_UNLESS_ROOT()                                                                                   \
    if (::geteuid() != 0)                                                                                    \
    GTEST_SKIP() << "needs root: only root gives files to other users"

std::optional<std::string> attribute(const std::string& file, const std::string& name)
{
    std::string value(4096, '\0');
    const ssize_t got = ::lgetxattr(file.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
}

void setAttribute(const std::string& file, const std::string& name, const std::string& value)
{
    ASSERT_EQ(::lsetxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

// An access ACL as the kernel keeps it in system.posix_acl_access (what
// setfacl writes): a version, then (tag, permissions, id) entries.
std::string accessAcl(uid_t namedUser)
{
    std::string blob;
    auto put32 = [&blob](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            blob += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        blob += static_cast<char>(tag & 0xFF);
        blob += static_cast<char>(tag >> 8);
        blob += static_cast<char>(perm & 0xFF);
        blob += static_cast<char>(perm >> 8);
        put32(id);
    };
    constexpr std::uint32_t undefinedId = 0xFFFFFFFF;
    put32(2);
    entry(0x01, 6, undefinedId);  // owner rw
    entry(0x02, 4, namedUser);    // user:<namedUser> r
    entry(0x04, 4, undefinedId);  // group r
    entry(0x10, 4, undefinedId);  // mask r
    entry(0x20, 0, undefinedId);  // others nothing
    return blob;
}

// File capabilities (version 2) that would let any user's run of the file
// bind low ports.
std::string bindCapability()
{
    const std::uint32_t words[] = {0x02000001, 1U << 10, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Root replacing a user's file (--rekey, -d --force) leaves it the user's:
// owner, group, the bits it may keep, its user and trusted attributes and
// its ACL; never the capabilities the old content had.
TEST_F(SafeOutputModeTest, ReplacedFileKeepsItsOwnerGroupAndAttributes)
{
    SKIP_UNLESS_ROOT();
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool acl;
    } cases[] = {
        {someUser, someUser, 0600, false}, {someUser, someUser, 0640, true}, {0, someUser, 0644, false}};
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": owner " + std::to_string(each.owner) + ", group "
                         + std::to_string(each.group) + (each.acl ? ", ACL" : ""));
            const std::string out = fileWithMode("out", each.mode);
            ASSERT_EQ(::chown(out.c_str(), each.owner, each.group), 0);
            setAttribute(out, "user.origin", "https://example.org/report");
            setAttribute(out, "trusted.tag", "kept by root only");
            setAttribute(out, "security.capability", bindCapability());
            if (each.acl)
                setAttribute(out, "system.posix_acl_access", accessAcl(anotherUser));
            const auto acl = attribute(out, "system.posix_acl_access");
            {
                SafeOutputFile output(out, Existing::replace, kind);
                writeText(output, "re-encrypted");
                output.commit();
            }
            EXPECT_EQ(readFile(out), "re-encrypted");
            struct stat info { };
            ASSERT_EQ(::stat(out.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, each.owner);
            EXPECT_EQ(info.st_gid, each.group);
            EXPECT_EQ(modeBits(out), octal(each.mode));
            EXPECT_EQ(attribute(out, "user.origin"), "https://example.org/report");
            EXPECT_EQ(attribute(out, "trusted.tag"), "kept by root only");
            EXPECT_EQ(attribute(out, "system.posix_acl_access"), acl);
            EXPECT_EQ(attribute(out, "security.capability"), std::nullopt);
            fs::remove(out);
        }
    }
}

// Runs `work` in a child process that is `user` (and its group) alone;
// returns the child's exit status.
template <typename Work>
int runAs(uid_t user, Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0
                             && ::setresuid(user, user, user) == 0;
        ::_exit(dropped ? work() : 99);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A user who may replace a file in a shared folder but may not give the new
// file its owner or group is refused, and the file stays as it was.
TEST_F(SafeOutputModeTest, ReplacingAnotherUsersFileIsRefusedWithoutTheRight)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    const struct {
        uid_t owner;
        gid_t group;
    } cases[] = {{someUser, someUser}, {anotherUser, someUser}};
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": owner " + std::to_string(each.owner) + ", group "
                         + std::to_string(each.group));
            const std::string out = fileWithMode("out", 0666);
            ASSERT_EQ(::chown(out.c_str(), each.owner, each.group), 0);
            const int status = runAs(anotherUser, [&] {
                try {
                    SafeOutputFile output(out, Existing::replace, kind);
                    writeText(output, "new");
                    output.commit();
                    return 1;
                } catch (const IoError& refusal) {
                    const auto notPermitted = std::make_error_code(std::errc::operation_not_permitted);
                    return refusal.what() == messages::unableToKeepOwner(out, notPermitted) ? 0 : 2;
                }
            });
            EXPECT_EQ(status, 0) << "0: refused as expected, 1: replaced, 2: another failure";
            EXPECT_EQ(readFile(out), "old");
            struct stat info { };
            ASSERT_EQ(::stat(out.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, each.owner);
            EXPECT_EQ(info.st_gid, each.group);
            EXPECT_TRUE(hiddenEntries().empty());
            fs::remove(out);
        }
    }
}

// A link at the output, in a folder of the scratch folder, to a file only
// root may write. Followed only where the kernel's rule for sticky folders
// would follow it: the folder is not both sticky and world-writable, or the
// link is the folder owner's or the caller's own.
TEST_F(SafeOutputModeTest, LinkInASharedFolderIsFollowedOnlyWhereTheKernelWould)
{
    SKIP_UNLESS_ROOT();
    const struct {
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {01777, 0, someUser, false}, {01777, 0, 0, true},        {01777, someUser, someUser, true},
        {00777, 0, someUser, true},  {01775, 0, someUser, true},
    };
    const std::string victim = fileWithMode("victim", 0600);
    const std::string shared = path("shared");
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": folder " + octal(each.folderMode) + " of "
                         + std::to_string(each.folderOwner) + ", link of " + std::to_string(each.linkOwner));
            writeFile(victim, "old");
            fs::remove_all(shared);
            fs::create_directory(shared);
            ASSERT_EQ(::chown(shared.c_str(), each.folderOwner, each.folderOwner), 0);
            ASSERT_EQ(::chmod(shared.c_str(), each.folderMode), 0);
            const std::string link = shared + "/report.aes";
            fs::create_symlink(victim, link);
            ASSERT_EQ(::lchown(link.c_str(), each.linkOwner, each.linkOwner), 0);
            if (each.followed) {
                SafeOutputFile output(link, Existing::replace, kind);
                writeText(output, "new");
                output.commit();
                EXPECT_EQ(readFile(victim), "new");
            } else {
                try {
                    SafeOutputFile output(link, Existing::replace, kind);
                    ADD_FAILURE() << "followed another user's link";
                } catch (const IoError& refusal) {
                    EXPECT_EQ(refusal.what(), messages::linkNotFollowed(link));
                }
                EXPECT_EQ(readFile(victim), "old");
            }
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
    // Every link on the way counts: the caller's own link to another user's
    // link in a shared folder.
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    writeFile(victim, "old");
    fs::create_symlink(victim, shared + "/theirs");
    ASSERT_EQ(::lchown((shared + "/theirs").c_str(), someUser, someUser), 0);
    fs::create_symlink(shared + "/theirs", path("mine"));
    EXPECT_THROW(SafeOutputFile(path("mine"), Existing::replace), IoError);
    EXPECT_EQ(readFile(victim), "old");
}

}  // namespace
