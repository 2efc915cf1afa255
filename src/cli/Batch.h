// Several FILEs at once, one per core: a version 3 file spends most of its
// time deriving its key on one core, and no file can share that work with
// another, so a run over many small files is as fast as the cores it keeps
// busy. What the user sees stays that of a run in turn: each file's
// messages are held until those of the files before it are printed, and
// the exit status sums the same outcomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Tool.h"

namespace tandemvale::cli {

// How one FILE went, its messages already written to the ToolIo it ran with.
struct JobOutcome {
    bool succeeded = true;
    bool salvagedFromDamage = false;
    bool interrupted = false;
};

struct RunResult {
    bool allSucceeded = true;
    bool anySalvagedFromDamage = false;

    void add(const JobOutcome& outcome)
    {
        allSucceeded = allSucceeded && outcome.succeeded;
        anySalvagedFromDamage = anySalvagedFromDamage || outcome.salvagedFromDamage;
    }
};

struct BatchFile {
    std::string name;
    std::uint64_t length = 0;  // for the progress line: whether it is large
};

// The batch's files, one at a time in FILE order: now the FILEs named on
// the command line; a folder's walk can feed them as it goes, so that the
// first file starts before the walk ends and the batch keeps only the files
// in flight. Called by one worker at a time.
class BatchFeed {
public:
    virtual ~BatchFeed() = default;
    // The next file, or nothing after the last.
    virtual std::optional<BatchFile> next() = 0;
    // How many files there are, when that is known from the start.
    virtual std::optional<std::size_t> total() const = 0;
};

// Runs the file the feed gave as number `index` (from 0, in the feed's
// order) with `io` (its own streams, and the run's interrupt flag and
// hooks); called on a worker thread.
using BatchJob = std::function<JobOutcome(std::size_t index, ToolIo& io)>;

// Runs every file through `job`, io.settings.filesAtOnce of them (or one per
// core) at a time, taking them in order. Messages reach io.err in FILE order; after
// an interrupt no file is started, and of the files it ended only the first
// says so, as a run in turn would. On a terminal one line shows the whole
// run's progress. The workers hold the interrupting signals back, so that
// the calling thread takes them and a commit runs whole.
RunResult runBatch(BatchFeed& feed, const BatchJob& job, ToolIo& io);

}  // namespace tandemvale::cli
