// The loops around read(2) and write(2), and the offset move, that the
// streams and SafeOutputFile share: interrupted calls and short writes are
// handled here once.
#include "Vendrillon/io/posixio.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"

namespace vendrillon::io {
std::error_code posix::lastError() noexcept
{
    return {errno, std::generic_category()};
}

// Loops only when a signal interrupts the call; any byte count, including 0 at the end, goes back
// to the caller at once, and any other failure becomes an IoError carrying errno.
std::size_t posix::readSome(int fd, std::uint8_t* out, std::size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, out, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            const auto code = lastError();
            throw IoError(messages::unableToReadInput(code), code);
        }
    }
}

// Each write may take fewer bytes than asked, so the pointer and count move past what went out and
// the rest is tried again; EINTR retries without moving.
void posix::writeAll(int fd, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            const auto code = lastError();
            throw IoError(messages::unableToWriteOutput(code), code);
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

bool posix::skipAhead(int fd, std::uint64_t n) noexcept
{
    struct stat info { };
    // Only a regular file can be seeked reliably; refusing anything else lets callers fall back to
    // reading the bytes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || n > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    // Refuses a sum past INT64_MAX: with here = INT64_MAX - 5 and n = 10, nothing moves and false
    // is returned.
    if (here < 0 || static_cast<std::uint64_t>(here) > static_cast<std::uint64_t>(INT64_MAX) - n)
        return false;
    return ::lseek(fd, here + static_cast<off_t>(n), SEEK_SET) >= 0;
}

}  // namespace vendrillon::io
