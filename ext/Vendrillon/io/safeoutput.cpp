// SafeOutputFile: the temporary file beside the target (with no name where
// the file system allows it), the bits the output gets, and the commit that
// syncs the file, renames it over the target and syncs the folder.
#include "Vendrillon/safeoutput.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/io/handover.h"
#include "Vendrillon/io/placement.h"
#include "Vendrillon/io/posixio.h"

namespace vendrillon {
namespace {

namespace posix = io::posix;
using posix::lastError;

struct PathParts {
    std::string folder;
    std::string name;
};

PathParts splitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The kernel's rule for links in sticky folders (fs.protected_symlinks): in
// a folder anyone may write to and whose sticky bit keeps others from
// removing entries (such as /tmp), a link is followed only when it belongs
// to the folder's owner or to whoever follows it. Otherwise another user's
// link would send a privileged run's output over a file only it may write.
// The links at the output are resolved here, not by the kernel, so the rule
// applies whatever the system's setting; links in the folders above are
// followed by the kernel under its own rule.
void refuseForeignLink(const std::string& shownPath, const std::string& link, const struct stat& linkInfo)
{
    if (linkInfo.st_uid == ::geteuid())
        return;
    struct stat folder { };
    constexpr mode_t sharedFolder = S_ISVTX | S_IWOTH;
    const bool folderKnown = ::stat(splitPath(link).folder.c_str(), &folder) == 0;
    if (folderKnown && ((folder.st_mode & sharedFolder) != sharedFolder || folder.st_uid == linkInfo.st_uid))
        return;
    throw IoError(messages::linkNotFollowed(shownPath), std::make_error_code(std::errc::permission_denied));
}

// The kernel's own limit on links followed in one lookup.
constexpr int maxLinksFollowed = 40;

// A link to a file stays a link: the file it points to is what gets
// replaced. A link that leads nowhere (or in circles) is itself the target:
// a rename puts the output in its place.
std::string resolveLink(const std::string& path)
{
    std::string current = path;
    for (int followed = 0; followed < maxLinksFollowed; ++followed) {
        struct stat info { };
        if (::lstat(current.c_str(), &info) != 0)
            return path;
        if (!S_ISLNK(info.st_mode))
            return current;
        refuseForeignLink(path, current, info);
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        current = target.front() == '/' ? target : splitPath(current).folder + "/" + target;
    }
    return path;
}

// Refuses what cannot become a file, with a message that says why. `path` is
// the caller's path, `target` the file it leads to.
void requireFilePath(const std::string& path, const std::string& target, const PathParts& parts)
{
    if (path.empty())
        throw IoError(messages::noOutputNamed, std::make_error_code(std::errc::invalid_argument));
    struct stat info { };
    const bool exists = ::stat(target.c_str(), &info) == 0;
    const bool namesFolder =
        parts.name.empty() || parts.name == "." || parts.name == ".." || (exists && S_ISDIR(info.st_mode));
    if (namesFolder)
        throw IoError(messages::isFolderNotFile(path), std::make_error_code(std::errc::is_a_directory));
    // Renaming over a device or a pipe would replace the node itself.
    if (exists && !S_ISREG(info.st_mode))
        throw IoError(messages::notRegularFile(path), std::make_error_code(std::errc::invalid_argument));
    if (::stat(parts.folder.c_str(), &info) != 0) {
        const auto code = lastError();
        throw IoError(messages::folderUnreachable(parts.folder, code), code);
    }
    if (!S_ISDIR(info.st_mode))
        throw IoError(messages::isNotFolder(parts.folder), std::make_error_code(std::errc::not_a_directory));
}

// Unpredictable, so that nobody can plant a file or link under the name first.
std::string randomSuffix()
{
    std::uint8_t bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const auto code = lastError();
            throw IoError(messages::unableToNameTemporary(code), code);
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const auto b : bytes) {
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return text;
}

// Keeps ".<name>.<random>.tmp" within the 255-byte name limit.
constexpr std::size_t maxNamePartInTemp = 200;

// Some file systems cannot sync a folder at all (EINVAL): there is nothing
// more to wait for there. Any other failure leaves the rename's fate open.
bool syncFolder(const std::string& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return synced;
}

// Bits of st_mode that chmod may set, less set-user-ID, set-group-ID and
// sticky: those belong to the file that had them, not to new content.
constexpr mode_t permissionBits = 0777;
// What a file holding data that is not yet complete may have: nobody but its
// owner can open it, and so nobody keeps a descriptor that reads it later.
constexpr mode_t ownerOnly = 0600;
// What a new file asks for; the umask takes bits away.
constexpr mode_t readWriteForAll = 0666;

// Where the data is written until the commit: a file with no name where the
// file system can make one, so that a run killed half-way (a frozen window
// closed by force) leaves nothing behind; otherwise a hidden named file.
int openUnnamedFile(const std::string& folder, mode_t mode) noexcept
{
#ifdef O_TMPFILE
    // The commit names the file through /proc; without it, use a named file.
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    return -1;
#endif
}

// Makes a new hidden name beside the target, ".<name>.<random>.tmp", with
// `make` (which creates the entry and fails with EEXIST when it exists).
template <typename MakeEntry>
std::string makeHiddenEntry(const PathParts& parts, MakeEntry make)
{
    const std::string prefix =
        (parts.folder == "/" ? "" : parts.folder) + "/." + parts.name.substr(0, maxNamePartInTemp) + ".";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = prefix + randomSuffix() + ".tmp";
        if (make(candidate))
            return candidate;
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    return {};
}

// A file beside the target, with no name where possible, otherwise under a
// hidden name nobody can guess: `path` stays empty for the first. `fd` is -1,
// with errno set, when neither could be made.
struct TemporaryEntry {
    int fd = -1;
    std::string path;
};

TemporaryEntry createTemporary(const PathParts& parts, SafeOutputFile::TemporaryFile kind, mode_t mode)
{
    TemporaryEntry entry;
    if (kind == SafeOutputFile::TemporaryFile::unnamedWherePossible)
        entry.fd = openUnnamedFile(parts.folder, mode);
    if (entry.fd < 0) {
        entry.path = makeHiddenEntry(parts, [&entry, mode](const std::string& candidate) {
            entry.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return entry.fd >= 0;
        });
    }
    return entry;
}

[[noreturn]] void throwUnableToCreateIn(const std::string& folder)
{
    const auto code = lastError();
    throw IoError(messages::unableToCreateIn(folder, code), code);
}

// An empty file made only to be looked at, gone with the object.
class ProbeFile {
public:
    explicit ProbeFile(TemporaryEntry entry) noexcept
        : entry_(std::move(entry))
    { }
    ~ProbeFile()
    {
        if (entry_.fd >= 0)
            ::close(entry_.fd);
        if (!entry_.path.empty())
            ::unlink(entry_.path.c_str());
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    int descriptor() const noexcept { return entry_.fd; }

private:
    TemporaryEntry entry_;
};

// The bits a file created in the folder with 0666 gets: the umask, or the
// folder's default ACL, takes some away. Asking the kernel through an empty
// file leaves the umask alone, which every thread of the process shares; the
// output, which holds data, never has these bits before its commit.
mode_t modeOfNewFileIn(const PathParts& parts, SafeOutputFile::TemporaryFile kind)
{
    const ProbeFile probe(createTemporary(parts, kind, readWriteForAll));
    struct stat created { };
    if (probe.descriptor() < 0 || ::fstat(probe.descriptor(), &created) != 0)
        throwUnableToCreateIn(parts.folder);
    return created.st_mode & readWriteForAll;
}

// Anything at all, a dangling link included, is a file to keep.
void refuseAnythingAt(const std::string& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) == 0)
        throw OutputExists(messages::outputExists(path));
}

}  // namespace

SafeOutputFile::SafeOutputFile(std::string finalPath, Existing existing, TemporaryFile temporary)
    : finalPath_(std::move(finalPath))
    , existing_(existing)
{
    // A file to keep is never reached through a link: whatever is at the
    // final path, a link included, stays.
    targetPath_ = existing_ == Existing::keep ? finalPath_ : resolveLink(finalPath_);
    const PathParts parts = splitPath(targetPath_);
    requireFilePath(finalPath_, targetPath_, parts);
    if (existing_ == Existing::keep)
        refuseAnythingAt(finalPath_);
    // A file that is replaced lends its bits, never more: replacing a private
    // file must not widen who can read it. Settled before the temporary file
    // exists, so that nothing is left to clean up if this throws.
    struct stat existingFile { };
    replacesFile_ = ::stat(targetPath_.c_str(), &existingFile) == 0 && S_ISREG(existingFile.st_mode);
    finalMode_ = replacesFile_ ? existingFile.st_mode & permissionBits : modeOfNewFileIn(parts, temporary);
    TemporaryEntry entry = createTemporary(parts, temporary, ownerOnly);
    if (entry.fd < 0)
        throwUnableToCreateIn(parts.folder);
    fd_ = entry.fd;
    tempPath_ = std::move(entry.path);
}

// An unnamed file gets its hidden name only now, when its data is complete
// and synced; the rename then puts it in place.
bool SafeOutputFile::nameUnnamedFile()
{
    if (!tempPath_.empty())
        return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    tempPath_ = makeHiddenEntry(splitPath(targetPath_), [&self](const std::string& candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    return !tempPath_.empty();
}

// Only narrows. A new output's bits hold no execute bit to begin with, so
// an input's execute bits pass only to a file that had them already.
void SafeOutputFile::takeModeOf(const FileSource& input)
{
    struct stat source { };
    if (::fstat(input.descriptor(), &source) != 0) {
        const auto code = lastError();
        throw IoError(messages::unableToSetPermissions(finalPath_, code), code);
    }
    finalMode_ &= source.st_mode & permissionBits;
}

SafeOutputFile::~SafeOutputFile()
{
    discard();
}

void SafeOutputFile::write(const std::uint8_t* data, std::size_t n)
{
    if (fd_ < 0)
        throw IoError(messages::outputAlreadyClosed(finalPath_),
                      std::make_error_code(std::errc::bad_file_descriptor));
    posix::writeAll(fd_, data, n);
    writeback_.wrote(fd_, n);
}

void SafeOutputFile::commit(const std::function<void()>& lastCheck)
{
    if (committed_)
        return;
    if (fd_ < 0)
        throw IoError(messages::outputDiscarded(finalPath_),
                      std::make_error_code(std::errc::bad_file_descriptor));
    if (existing_ == Existing::replace)
        replaceExisting(lastCheck);
    else
        addBesideExisting(lastCheck);
    // Putting the file in place is the commit point: a failed folder sync
    // does not undo it, it only tells the caller not to count on it yet.
    durable_ = syncFolder(splitPath(targetPath_).folder);
}

void SafeOutputFile::failCommit(std::string (*text)(const std::string&, const std::error_code&))
{
    const auto code = lastError();
    discard();
    throw IoError(text(finalPath_, code), code);
}

void SafeOutputFile::runLastCheck(const std::function<void()>& lastCheck)
{
    if (!lastCheck)
        return;
    try {
        lastCheck();
    } catch (...) {
        discard();
        throw;
    }
}

// The bits widen only now that the data is complete, before the file has a
// name anyone could open, and after the owner changed; synced with the data.
// A rename puts it over whatever the final path holds at that moment.
void SafeOutputFile::replaceExisting(const std::function<void()>& lastCheck)
{
    try {
        io::handover::takeOwnerAndAttributes(targetPath_, fd_, finalPath_);
    } catch (...) {
        discard();
        throw;
    }
    if (::fchmod(fd_, finalMode_) != 0 || !stampModificationTime() || ::fsync(fd_) != 0 || !nameUnnamedFile())
        failCommit(messages::unableToSave);
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error: never retry it.
    if (::close(fd) != 0)
        failCommit(messages::unableToSave);
    runLastCheck(lastCheck);
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
        failCommit(messages::unableToReplace);
    committed_ = true;
}

// The file gets its name while only its owner may open it and its final
// bits right after, through the descriptor, so that a file system that
// cannot add a name without replacing leaves nothing that was ever open to
// others. The descriptor stays open until then.
void SafeOutputFile::addBesideExisting(const std::function<void()>& lastCheck)
{
    if (!stampModificationTime() || ::fsync(fd_) != 0)
        failCommit(messages::unableToSave);
    runLastCheck(lastCheck);
    const io::placement::Outcome outcome = tempPath_.empty()
                                               ? io::placement::nameUnnamedFile(fd_, targetPath_)
                                               : io::placement::moveNamedFile(tempPath_, targetPath_);
    switch (outcome) {
    case io::placement::Outcome::placed:
        break;
    case io::placement::Outcome::exists:
        discard();
        throw OutputExists(messages::outputExists(finalPath_));
    case io::placement::Outcome::unsupported:
        discard();
        throw IoError(messages::cannotAddWithoutReplacing(finalPath_),
                      std::make_error_code(std::errc::operation_not_supported));
    case io::placement::Outcome::failed:
        failCommit(messages::unableToSave);
    }
    committed_ = true;
    tempPath_.clear();
    // Only narrower than it will be; the data was synced before it had a
    // name. Close errors after a sync carry nothing that fsync did not.
    const bool bitsSet = ::fchmod(fd_, finalMode_) == 0 && ::fsync(fd_) == 0;
    const auto code = lastError();
    discard();
    if (!bitsSet)
        throw IoError(messages::unableToSetPermissions(finalPath_, code), code);
}

// No write follows it: the time set is the one the file keeps.
bool SafeOutputFile::stampModificationTime() noexcept
{
    if (!modified_)
        return true;
    const timespec times[2] = {{0, UTIME_OMIT}, *modified_};
    return ::futimens(fd_, times) == 0;
}

void SafeOutputFile::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

}  // namespace vendrillon
