#include "cli/ProgressAndInterrupts.h"

#include <algorithm>

#include "cli/Messages.h"

namespace tandemvale::cli {

ProgressLine::ProgressLine(std::ostream& err, std::string name, std::uint64_t total)
    : err_(err)
    , name_(std::move(name))
    , total_(total)
{
    update(0);
}

ProgressLine::~ProgressLine()
{
    if (lastPercent_ >= 0)
        err_ << '\n' << std::flush;
}

void ProgressLine::update(std::uint64_t done)
{
    const int percent = total_ == 0 ? 100 : static_cast<int>(std::min(done, total_) * 100 / total_);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    err_ << '\r' << name_ << ": " << percent << '%' << std::flush;
}

Interrupted::Interrupted()
    : std::runtime_error(std::string(messages::interrupted))
{ }

std::size_t WatchedSource::read(std::uint8_t* out, std::size_t n)
{
    if (interruptedBy_ && *interruptedBy_ != 0)
        throw Interrupted();
    const std::size_t got = inner_.read(out, n);
    if (line_)
        line_->update(inner_.position());
    return got;
}

namespace {

std::optional<ProgressLine> progressLineFor(const std::string& name, std::optional<std::uint64_t> length,
                                            const ToolIo& io)
{
    if (!io.errIsTerminal || !length || *length <= io.progressThreshold)
        return std::nullopt;
    return std::optional<ProgressLine>(std::in_place, io.err, name, *length);
}

}  // namespace

WatchedPass::WatchedPass(vendrillon::ByteSource& input, const std::string& name,
                         std::optional<std::uint64_t> length, const ToolIo& io)
    : line_(progressLineFor(name, length, io))
    , watched_(input, io.interruptedBy, line_ ? &*line_ : nullptr)
{ }

}  // namespace tandemvale::cli
