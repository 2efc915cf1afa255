// Adds a name for a finished file only where nothing has it: neither
// renameat2's RENAME_NOREPLACE nor linkat ever replaces an entry, so a file
// that another program made at the name while the data was being written
// stays. A plain rename would check nothing.
#include "Vendrillon/io/placement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vendrillon::io {
namespace {

std::atomic<placement::Missing> missingForTests{placement::Missing::nothing};

// What renameat2 says on a file system that has no RENAME_NOREPLACE (some
// network and FUSE file systems, older kernels).
bool renameFlagMissing(int error) noexcept
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// What linkat says on a file system that has no hard links (EPERM: FAT).
bool linksMissing(int error) noexcept
{
    return error == EPERM || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

placement::Outcome outcomeOfLink(int error) noexcept
{
    if (error == EEXIST)
        return placement::Outcome::exists;
    return linksMissing(error) ? placement::Outcome::unsupported : placement::Outcome::failed;
}

int renameWithoutReplacing(const std::string& from, const std::string& to) noexcept
{
    if (missingForTests != placement::Missing::nothing) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int linkWithoutReplacing(const char* from, const std::string& to, int flags) noexcept
{
    if (missingForTests == placement::Missing::renameAndLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to.c_str(), flags);
}

}  // namespace

placement::Outcome placement::moveNamedFile(const std::string& from, const std::string& to) noexcept
{
    if (renameWithoutReplacing(from, to) == 0)
        return Outcome::placed;
    if (errno == EEXIST)
        return Outcome::exists;
    if (!renameFlagMissing(errno))
        return Outcome::failed;
    if (linkWithoutReplacing(from.c_str(), to, 0) != 0)
        return outcomeOfLink(errno);
    // The file is in place; a temporary name left over only costs a hidden
    // entry, never the data.
    ::unlink(from.c_str());
    return Outcome::placed;
}

placement::Outcome placement::nameUnnamedFile(int fd, const std::string& to) noexcept
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkWithoutReplacing(self.c_str(), to, AT_SYMLINK_FOLLOW) == 0)
        return Outcome::placed;
    return outcomeOfLink(errno);
}

void placement::pretendMissingForTests(Missing missing) noexcept
{
    missingForTests = missing;
}

}  // namespace vendrillon::io
