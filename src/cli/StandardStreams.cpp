// Standard input and output as the engine's streams: reads that a signal or
// a failure elsewhere can end, and writes that fail at once.
#include "cli/StandardStreams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "Vendrillon/errors.h"
#include "cli/Messages.h"
#include "cli/ProgressAndInterrupts.h"

namespace tandemvale::cli {

namespace {

[[noreturn]] void failed(std::string_view what)
{
    throw vendrillon::IoError(std::string(what));
}

// Waits until `descriptor` is ready for `events`. The interrupt's descriptor
// stays readable once a signal came, so every later wait ends at once as
// well; `cancelled` (-1: none) ends the wait as a failure.
void waitUntilReady(int descriptor, short events, int cancelled, const ToolIo& io, std::string_view failure)
{
    pollfd watched[] = {
        {descriptor, events, 0}, {io.settings.interruptDescriptor, POLLIN, 0}, {cancelled, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, std::size(watched), -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            failed(failure);
        if (watched[1].revents != 0)
            throw Interrupted();
        if (watched[2].revents != 0)
            failed(failure);
        if (watched[0].revents != 0)
            return;  // ready, or an error that the read or write will report
    }
}

// Only what a reader on the other end paces can stall: a regular file, a
// block device or /dev/null takes a write whole without waiting on anyone.
bool mayStall(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return true;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(descriptor) == 1;
}

// The same pipe through a file description of this process's own, which
// may then be made non-blocking without changing the one the shell gave
// (and shares with others); -1 where the system does not offer it.
int reopenedWithoutBlocking(int descriptor)
{
    struct stat given { };
    if (::fstat(descriptor, &given) != 0 || !S_ISFIFO(given.st_mode))
        return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    const int reopened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reopened < 0)
        return -1;
    struct stat opened { };
    if (::fstat(reopened, &opened) != 0 || opened.st_dev != given.st_dev || opened.st_ino != given.st_ino) {
        ::close(reopened);
        return -1;
    }
    return reopened;
}

}  // namespace

StandardInputSource::StandardInputSource(const ToolIo& io)
    : io_(io)
{
    if (io_.settings.inDescriptor >= 0) {
        cancelled_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (cancelled_ < 0)
            failed(messages::cannotReadStandardInput);
    }
}

StandardInputSource::~StandardInputSource()
{
    if (cancelled_ >= 0)
        ::close(cancelled_);
}

std::size_t StandardInputSource::read(std::uint8_t* out, std::size_t n)
{
    const std::size_t got = io_.settings.inDescriptor >= 0 ? readDescriptor(out, n) : readStream(out, n);
    position_ += got;
    return got;
}

void StandardInputSource::cancel() noexcept
{
    if (cancelled_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(cancelled_, &one, sizeof one);
    }
}

std::size_t StandardInputSource::readStream(std::uint8_t* out, std::size_t n)
{
    io_.in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    if (io_.in.bad())
        failed(messages::cannotReadStandardInput);
    return static_cast<std::size_t>(io_.in.gcount());
}

std::size_t StandardInputSource::readDescriptor(std::uint8_t* out, std::size_t n)
{
    for (;;) {
        waitUntilReadable();
        const ssize_t got = ::read(io_.settings.inDescriptor, out, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // EAGAIN: a descriptor shared with a non-blocking reader elsewhere.
        if (errno != EINTR && errno != EAGAIN)
            failed(messages::cannotReadStandardInput);
    }
}

void StandardInputSource::waitUntilReadable()
{
    waitUntilReady(io_.settings.inDescriptor, POLLIN, cancelled_, io_, messages::cannotReadStandardInput);
}

StandardOutputSink::StandardOutputSink(const ToolIo& io)
    : io_(io)
{
    // Whatever the stream holds goes first.
    io_.out.flush();
    if (!io_.out)
        failed(messages::cannotWriteStandardOutput);
    if (io_.settings.outDescriptor < 0)
        return;
    ownPipeEnd_ = reopenedWithoutBlocking(io_.settings.outDescriptor);
    // A blocking pipe that POLLOUT calls writable has room for PIPE_BUF bytes
    // at least; a terminal or a socket is written as slowly, which nobody
    // notices there.
    paced_ = ownPipeEnd_ < 0 && mayStall(io_.settings.outDescriptor);
}

StandardOutputSink::~StandardOutputSink()
{
    if (ownPipeEnd_ >= 0)
        ::close(ownPipeEnd_);
}

void StandardOutputSink::write(const std::uint8_t* data, std::size_t n)
{
    if (io_.settings.outDescriptor < 0) {
        io_.out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        if (!io_.out)
            failed(messages::cannotWriteStandardOutput);
        return;
    }
    while (n > 0) {
        const std::size_t put = writeSome(data, n);
        data += put;
        n -= put;
    }
}

// Some of `data`, at least one byte, once standard output takes it.
std::size_t StandardOutputSink::writeSome(const std::uint8_t* data, std::size_t n)
{
    const int descriptor = ownPipeEnd_ >= 0 ? ownPipeEnd_ : io_.settings.outDescriptor;
    for (;;) {
        if (paced_)
            waitUntilReady(descriptor, POLLOUT, -1, io_, messages::cannotWriteStandardOutput);
        const ssize_t put = ::write(descriptor, data, paced_ ? std::min<std::size_t>(n, PIPE_BUF) : n);
        if (put > 0)
            return static_cast<std::size_t>(put);
        if (put < 0 && errno == EAGAIN)
            waitUntilReady(descriptor, POLLOUT, -1, io_, messages::cannotWriteStandardOutput);
        else if (put == 0 || errno != EINTR)
            failed(messages::cannotWriteStandardOutput);
    }
}

void StandardOutputSink::finish()
{
    io_.out.flush();
    if (!io_.out)
        failed(messages::cannotWriteStandardOutput);
}

}  // namespace tandemvale::cli
