// Standard input and output as the engine's streams: reads that a signal or
// a failure elsewhere can end, and writes that fail at once.
#include "cli/StandardStreams.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "Vendrillon/errors.h"
#include "cli/Messages.h"
#include "cli/ProgressAndInterrupts.h"

namespace tandemvale::cli {

namespace {

[[noreturn]] void failed(std::string_view what)
{
    throw vendrillon::IoError(std::string(what));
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

// The interrupt's descriptor stays readable once a signal came, so every
// later wait ends at once as well.
void StandardInputSource::waitUntilReadable()
{
    pollfd watched[] = {{io_.settings.inDescriptor, POLLIN, 0},
                        {cancelled_, POLLIN, 0},
                        {io_.settings.interruptDescriptor, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, io_.settings.interruptDescriptor >= 0 ? 3 : 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            failed(messages::cannotReadStandardInput);
        if (watched[2].revents != 0)
            throw Interrupted();
        if (watched[1].revents != 0)
            failed(messages::cannotReadStandardInput);
        if (watched[0].revents != 0)
            return;  // data, its end, or an error that read() will report
    }
}

StandardOutputSink::StandardOutputSink(const ToolIo& io)
    : io_(io)
{
    // Whatever the stream holds goes first.
    io_.out.flush();
    if (!io_.out)
        failed(messages::cannotWriteStandardOutput);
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
        const ssize_t put = ::write(io_.settings.outDescriptor, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            failed(messages::cannotWriteStandardOutput);
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

void StandardOutputSink::finish()
{
    io_.out.flush();
    if (!io_.out)
        failed(messages::cannotWriteStandardOutput);
}

}  // namespace tandemvale::cli
