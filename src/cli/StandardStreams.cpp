#include "cli/StandardStreams.h"

#include "Vendrillon/errors.h"
#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

[[noreturn]] void failed(std::string_view what)
{
    throw vendrillon::IoError(std::string(what));
}

}  // namespace

std::size_t StandardInputSource::read(std::uint8_t* out, std::size_t n)
{
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    if (in_.bad())
        failed(messages::cannotReadStandardInput);
    const auto got = static_cast<std::size_t>(in_.gcount());
    position_ += got;
    return got;
}

void StandardOutputSink::write(const std::uint8_t* data, std::size_t n)
{
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!out_)
        failed(messages::cannotWriteStandardOutput);
}

void StandardOutputSink::finish()
{
    out_.flush();
    if (!out_)
        failed(messages::cannotWriteStandardOutput);
}

}  // namespace tandemvale::cli
