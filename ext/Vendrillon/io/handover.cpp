// A replaced file is still its owner's: root re-encrypting a user's file, or
// anyone replacing a file in a shared folder, must not leave a file the user
// can no longer open, nor drop the ACL that let a colleague read it. The
// owner, the group and the extended attributes go to the new file, as
// `cp --preserve=all` would take them, before the file has its name.
#include "Vendrillon/io/handover.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/io/posixio.h"

namespace vendrillon::io {
namespace {

using io::posix::lastError;

// Changes only what differs, so that an unprivileged owner replacing their
// own file asks for nothing it may not have.
void takeOwner(const struct stat& replaced, int fd, const std::string& shownPath)
{
    struct stat mine { };
    if (::fstat(fd, &mine) != 0) {
        const auto code = lastError();
        throw IoError(messages::unableToKeepOwner(shownPath, code), code);
    }
    const uid_t owner = replaced.st_uid == mine.st_uid ? static_cast<uid_t>(-1) : replaced.st_uid;
    const gid_t group = replaced.st_gid == mine.st_gid ? static_cast<gid_t>(-1) : replaced.st_gid;
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1))
        return;
    if (::fchown(fd, owner, group) != 0) {
        const auto code = lastError();
        throw IoError(messages::unableToKeepOwner(shownPath, code), code);
    }
}

[[noreturn]] void throwAttributesLost(const std::string& shownPath)
{
    const auto code = lastError();
    throw IoError(messages::unableToKeepAttributes(shownPath, code), code);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The attributes that belong to the file's owner and users: user.*, trusted.*
// (only a privileged process sees them) and the access ACL. Not security.*:
// security.capability would give the new content the old program's
// capabilities, as set-user-ID would (and the header keeps that bit from
// passing), and a security label is what the policy gives a new file in the
// folder, not the old file's to lend. A default ACL is for folders only.
bool worthKeeping(std::string_view name)
{
    return startsWith(name, "user.") || startsWith(name, "trusted.") || name == "system.posix_acl_access";
}

// Reads with a size asked first; the attribute may grow in between, so a
// too-small buffer (ERANGE) asks again.
template <typename Read>
bool readSized(std::vector<char>& buffer, Read read)
{
    for (;;) {
        const ssize_t needed = read(nullptr, 0);
        if (needed < 0)
            return false;
        buffer.resize(static_cast<std::size_t>(needed));
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// By path, not by descriptor: a file its owner may write but not read can
// still be replaced, and a descriptor that could only stat it (O_PATH) takes
// no attribute calls.
void takeAttributes(const std::string& replaced, int fd, const std::string& shownPath)
{
    std::vector<char> names;
    const bool listed = readSized(names, [&replaced](char* out, std::size_t size) {
        return ::llistxattr(replaced.c_str(), out, size);
    });
    if (!listed) {
        // A file system without extended attributes has none to keep.
        if (errno == EOPNOTSUPP)
            return;
        throwAttributesLost(shownPath);
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (!worthKeeping(name))
            continue;
        const bool read = readSized(value, [&replaced, &name](char* out, std::size_t size) {
            return ::lgetxattr(replaced.c_str(), name.c_str(), out, size);
        });
        if (!read) {
            if (errno == ENODATA)
                continue;  // removed since the list was made
            throwAttributesLost(shownPath);
        }
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0)
            continue;
        // The new file lies in the replaced file's folder, on its file system:
        // one that refuses an attribute the old file has was mounted since
        // without it (no user_xattr, noacl). Refusing would leave the file
        // impossible to replace at all; without the attribute the file keeps
        // its owner and bits, and a lost ACL entry only takes access away.
        if (errno == EOPNOTSUPP)
            continue;
        throwAttributesLost(shownPath);
    }
}

}  // namespace

void handover::takeOwnerAndAttributes(const std::string& replaced, int fd, const std::string& shownPath)
{
    struct stat old { };
    if (::lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;  // gone meanwhile: nothing to keep
    // The owner first: a chown by someone other than root clears set-ID bits,
    // and the caller sets the final bits afterwards anyway.
    takeOwner(old, fd, shownPath);
    takeAttributes(replaced, fd, shownPath);
}

}  // namespace vendrillon::io
