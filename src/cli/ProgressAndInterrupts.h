// What stands between a FILE's input and the engine while it is read: the
// progress line for large files, and the stop when a signal has come.
#pragma once

#include <csignal>
#include <signal.h>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Vendrillon/streams.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// How much of `total` bytes `done` is, in whole percent, as both progress
// lines show it: never past 100, and 100 for an empty file.
int percentOf(std::uint64_t done, std::uint64_t total);

// One line on standard error, rewritten in place as the percentage grows and
// ended when the file is done, so that any message after it starts afresh.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::string name, std::uint64_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::uint64_t done);

private:
    std::ostream& err_;
    std::string name_;
    std::uint64_t total_;
    int lastPercent_ = -1;
};

// Thrown at the first checkpoint after a signal; ends the whole run.
class Interrupted : public std::runtime_error {
public:
    Interrupted();
};

// Throws Interrupted when a signal has come; `where` is for the tests' hook.
void stopIfInterrupted(const ToolIo& io, Checkpoint where);

// The interrupting signals held back, in this thread, for as long as the
// object lives: what must not be cut in two (the commit) runs whole, and a
// signal that comes meanwhile is seen by `anyPending` and delivered at the
// end.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

    bool anyPending() const;

private:
    sigset_t previous_;
};

// Stops the run when a signal came, also when the input ends (a producer
// killed by the same Ctrl+C ends its pipe as if it had finished), and tells
// the progress line, if there is one (or a batch's), how far the engine got.
class WatchedSource : public vendrillon::ByteSource {
public:
    WatchedSource(vendrillon::ByteSource& inner, const ToolIo& io, ProgressLine* line)
        : inner_(inner)
        , io_(io)
        , line_(line)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return inner_.position(); }
    void cancel() noexcept override { inner_.cancel(); }

private:
    vendrillon::ByteSource& inner_;
    const ToolIo& io_;
    ProgressLine* line_;
};

// One read through an input, watched: interrupts always, progress when the
// input's length is known, larger than `threshold` and standard error is a
// terminal.
class WatchedPass {
public:
    WatchedPass(vendrillon::ByteSource& input, const std::string& name, std::optional<std::uint64_t> length,
                const ToolIo& io);
    WatchedPass(const WatchedPass&) = delete;
    WatchedPass& operator=(const WatchedPass&) = delete;

    vendrillon::ByteSource& source() noexcept { return watched_; }

private:
    std::optional<ProgressLine> line_;
    WatchedSource watched_;
};

}  // namespace tandemvale::cli
