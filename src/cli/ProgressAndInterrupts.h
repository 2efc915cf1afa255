// What stands between a FILE's input and the engine while it is read: the
// progress line for large files, and the stop when a signal has come.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Vendrillon/streams.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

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

// Thrown at the first read after a signal; ends the whole run.
class Interrupted : public std::runtime_error {
public:
    Interrupted();
};

// Stops the run when a signal came, and tells the progress line, if there is
// one, how far the engine got.
class WatchedSource : public vendrillon::ByteSource {
public:
    WatchedSource(vendrillon::ByteSource& inner, const volatile std::sig_atomic_t* interruptedBy,
                  ProgressLine* line)
        : inner_(inner)
        , interruptedBy_(interruptedBy)
        , line_(line)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return inner_.position(); }

private:
    vendrillon::ByteSource& inner_;
    const volatile std::sig_atomic_t* interruptedBy_;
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
