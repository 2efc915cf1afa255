/*
 * Implements byte sources and sinks over POSIX descriptors and over memory. The posix helpers
 * retry calls interrupted by signals and turn other failures into IoError carrying the system
 * message. FileSource and DescriptorSource pass reads and skips through these helpers and add the
 * bytes consumed to position_. MemorySource serves a held byte vector and can lend a view into it
 * instead of copying.
 */
#include "Vendrillon/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/posixio.h"

namespace vendrillon {
namespace {

// Must run right after the failing call, before anything else can overwrite errno.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

}  // namespace

std::size_t posix::readSome(int fd, std::uint8_t* out, std::size_t n)
{
    // Only EINTR is retried; a short count is returned as is, and 0 means end of input.
    for (;;) {
        const ssize_t got = ::read(fd, out, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            const auto code = lastError();
            throw IoError("Unable to read input: " + code.message() + ".", code);
        }
    }
}

void posix::writeAll(int fd, const std::uint8_t* data, std::size_t n)
{
    // write may accept fewer bytes than asked: for 100 bytes with 60 accepted, the next pass
    // writes 40 from data + 60.
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            const auto code = lastError();
            throw IoError("Unable to write output: " + code.message() + ".", code);
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

bool posix::skipAhead(int fd, std::uint64_t n) noexcept
{
    struct stat info { };
    // Seeking is tried only on regular files, so pipes and terminals return false; n above
    // INT64_MAX could not become an off_t.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || n > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    // Checks the sum before forming it: here = INT64_MAX - 5 with n = 6 returns false instead of
    // overflowing.
    if (here < 0 || static_cast<std::uint64_t>(here) > static_cast<std::uint64_t>(INT64_MAX) - n)
        return false;
    return ::lseek(fd, here + static_cast<off_t>(n), SEEK_SET) >= 0;
}

FileSource::FileSource(const std::string& path)
{
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const auto code = lastError();
        throw IoError("Unable to open \"" + path + "\": " + code.message() + ".", code);
    }
    // A folder opens fine on Linux and fails only at the first read; refuse it now.
    struct stat info { };
    if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        // A failed fstat leaves info zeroed, so S_ISDIR is false and errno is reported.
        const std::error_code code =
            S_ISDIR(info.st_mode) ? std::make_error_code(std::errc::is_a_directory) : lastError();
        ::close(fd_);
        fd_ = -1;
        throw IoError("Unable to open \"" + path + "\": " + code.message() + ".", code);
    }
    // Read once from start to end: a larger kernel read-ahead pays off on
    // files that are not cached yet. Only a hint, so its result is ignored.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileSource::isSameFileAs(const std::string& path) const noexcept
{
    struct stat read { };
    struct stat named { };
    // Same device and inode means the same file even through another name or link; false if either
    // stat fails.
    return ::fstat(fd_, &read) == 0 && ::stat(path.c_str(), &named) == 0 && read.st_dev == named.st_dev
           && read.st_ino == named.st_ino;
}

std::size_t FileSource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = posix::readSome(fd_, out, n);
    position_ += got;
    return got;
}

bool FileSource::skip(std::uint64_t n)
{
    if (!posix::skipAhead(fd_, n))
        return false;
    // position_ moves only after a successful seek, so a refused skip leaves it unchanged.
    position_ += n;
    return true;
}

bool DescriptorSource::skip(std::uint64_t n)
{
    if (!posix::skipAhead(fd_, n))
        return false;
    position_ += n;
    return true;
}

std::size_t DescriptorSource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = posix::readSome(fd_, out, n);
    position_ += got;
    return got;
}

void DescriptorSink::write(const std::uint8_t* data, std::size_t n)
{
    posix::writeAll(fd_, data, n);
}

std::size_t MemorySource::read(std::uint8_t* out, std::size_t n)
{
    // position_ stays at most size, so this cannot underflow; at the end got is 0 and memcpy is
    // skipped.
    const std::size_t got = std::min(n, bytes_.size() - position_);
    if (got > 0)
        std::memcpy(out, bytes_.data() + position_, got);
    position_ += got;
    return got;
}

std::optional<ByteSpan> MemorySource::lend(std::size_t n)
{
    // The span points into bytes_ and is empty at the end, never nullopt.
    const ByteSpan span{bytes_.data() + position_, std::min(n, bytes_.size() - position_)};
    position_ += span.size;
    return span;
}

void MemorySink::write(const std::uint8_t* data, std::size_t n)
{
    bytes_.insert(bytes_.end(), data, data + n);
}

}  // namespace vendrillon
