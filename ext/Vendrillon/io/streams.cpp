// The file and descriptor streams over posixio's loops, and the memory
// streams of the tests and the benchmark.
#include "Vendrillon/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/io/posixio.h"

namespace vendrillon {
namespace posix = io::posix;
using posix::lastError;

namespace {

// The descriptor of a regular file at `path`, open for reading. Throws
// IoError, with nothing left open, for anything else.
int openRegularFile(const std::string& path)
{
    const auto unableToOpen = [&path](std::error_code code) {
        return IoError(messages::unableToOpen(path, code), code);
    };
    int fd = -1;
    // Without O_NONBLOCK, opening a pipe that nobody writes to waits for a
    // writer for ever.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw unableToOpen(lastError());
    const auto refuse = [fd](const IoError& error) {
        ::close(fd);
        throw error;
    };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        refuse(unableToOpen(lastError()));
    // A folder opens fine on Linux and fails only at the first read; refuse it now.
    if (S_ISDIR(info.st_mode))
        refuse(unableToOpen(std::make_error_code(std::errc::is_a_directory)));
    // A pipe or a device may block a read or never end, and the engine
    // needs an input that holds still.
    if (!S_ISREG(info.st_mode))
        refuse(IoError(messages::notRegularFile(path), std::make_error_code(std::errc::invalid_argument)));
    // A regular file's reads never block; clearing the flag keeps it that way
    // for whatever the descriptor is used for later.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refuse(unableToOpen(lastError()));
    // Read once from start to end: a larger kernel read-ahead pays off on
    // files that are not cached yet. Only a hint, so its result is ignored.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

}  // namespace

FileSource::FileSource(const std::string& path)
    : DescriptorSource(openRegularFile(path))
{ }

FileSource::~FileSource()
{
    ::close(descriptor());
}

bool FileSource::isSameFileAs(const std::string& path) const noexcept
{
    struct stat read { };
    struct stat named { };
    return ::fstat(descriptor(), &read) == 0 && ::stat(path.c_str(), &named) == 0
           && read.st_dev == named.st_dev && read.st_ino == named.st_ino;
}

std::size_t DescriptorSource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = posix::readSome(fd_, out, n);
    position_ += got;
    return got;
}

bool DescriptorSource::skip(std::uint64_t n)
{
    if (!posix::skipAhead(fd_, n))
        return false;
    position_ += n;
    return true;
}

void DescriptorSink::write(const std::uint8_t* data, std::size_t n)
{
    posix::writeAll(fd_, data, n);
}

std::size_t MemorySource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = std::min(n, bytes_.size() - position_);
    if (got > 0)
        std::memcpy(out, bytes_.data() + position_, got);
    position_ += got;
    return got;
}

std::optional<ByteSpan> MemorySource::lend(std::size_t n)
{
    const ByteSpan span{bytes_.data() + position_, std::min(n, bytes_.size() - position_)};
    position_ += span.size;
    return span;
}

void MemorySink::write(const std::uint8_t* data, std::size_t n)
{
    bytes_.insert(bytes_.end(), data, data + n);
}

}  // namespace vendrillon
