// The progress line of one large FILE, the checkpoints where a signal stops
// the run, and the holding of the signals around a commit.
#include "cli/ProgressAndInterrupts.h"

#include <algorithm>

#include "cli/InterruptingSignals.h"
#include "cli/Messages.h"
#include "cli/TerminalText.h"

namespace tandemvale::cli {

int percentOf(std::uint64_t done, std::uint64_t total)
{
    // Clamping done to total keeps a position past the expected length at 100; e.g. 250 of 1000
    // gives 25, and an empty file gives 100 without dividing by zero.
    return total == 0 ? 100 : static_cast<int>(std::min(done, total) * 100 / total);
}

ProgressLine::ProgressLine(std::ostream& err, std::string name, std::uint64_t total)
    : err_(err)
    , name_(escapedForTerminal(name))
    , total_(total)
{
    // Drawing 0% at once leaves lastPercent_ no longer -1, so the destructor ends the line.
    update(0);
}

ProgressLine::~ProgressLine()
{
    if (lastPercent_ >= 0)
        err_ << '\n' << std::flush;
}

void ProgressLine::update(std::uint64_t done)
{
    const int percent = percentOf(done, total_);
    // A write happens only when the whole percent changes, so many small reads do not flood the
    // terminal.
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    err_ << '\r' << name_ << ": " << percent << '%' << std::flush;
}

Interrupted::Interrupted()
    : std::runtime_error(std::string(messages::interrupted))
{ }

void stopIfInterrupted(const ToolIo& io, Checkpoint where)
{
    if (io.hooks.reached)
        io.hooks.reached(where);
    // The hook runs first, so tests see every checkpoint, the throwing one too; a nonzero
    // interruptedBy means a signal has come.
    if (io.settings.interruptedBy && *io.settings.interruptedBy != 0)
        throw Interrupted();
}

namespace {

sigset_t interruptingSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : interruptingSignals)
        sigaddset(&signals, signalNumber);
    return signals;
}

}  // namespace

InterruptsHeld::InterruptsHeld()
{
    // The mask before is kept in previous_, so the destructor restores exactly it and delivers any
    // signal held meanwhile.
    const sigset_t held = interruptingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool InterruptsHeld::anyPending() const
{
    sigset_t pending;
    // When the pending set cannot be read, no signal is reported.
    if (::sigpending(&pending) != 0)
        return false;
    for (int signalNumber : interruptingSignals)
        if (sigismember(&pending, signalNumber) == 1)
            return true;
    return false;
}

std::size_t WatchedSource::read(std::uint8_t* out, std::size_t n)
{
    stopIfInterrupted(io_, Checkpoint::beforeRead);
    const std::size_t got = inner_.read(out, n);
    // Zero bytes for a nonempty request means the input ended; checking again catches a pipe
    // closed by the same signal.
    if (got == 0 && n > 0)
        stopIfInterrupted(io_, Checkpoint::endOfInput);
    if (line_)
        line_->update(inner_.position());
    if (io_.readPosition)
        io_.readPosition(inner_.position());
    return got;
}

namespace {

std::optional<ProgressLine> progressLineFor(const std::string& name, std::optional<std::uint64_t> length,
                                            const ToolIo& io)
{
    // A length equal to the threshold gets no line.
    if (!io.settings.errIsTerminal || !length || *length <= io.settings.progressThreshold)
        return std::nullopt;
    return std::optional<ProgressLine>(std::in_place, io.err, name, *length);
}

}  // namespace

// line_ is declared before watched_, so it exists before watched_ takes its address; that order
// must stay.
WatchedPass::WatchedPass(vendrillon::ByteSource& input, const std::string& name,
                         std::optional<std::uint64_t> length, const ToolIo& io)
    : line_(progressLineFor(name, length, io))
    , watched_(input, io, line_ ? &*line_ : nullptr)
{ }

}  // namespace tandemvale::cli
