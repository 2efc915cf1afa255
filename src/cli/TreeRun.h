// A run with -r: the FILEs as named files and folders to walk, checked
// before the password, then fed to one batch file by file as the walks go,
// and a summary line at the end.
#pragma once

#include "cli/Batch.h"
#include "cli/ModeRuns.h"
#include "cli/Options.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// One FILE of the command line and what the run makes of it.
struct RunEntry {
    std::optional<Job> job;  // a named file
    std::string folder;      // or a folder to walk
};

// What an -r run is left with once every FILE has been checked: the
// entries that go on, and how many were refused or need nothing done.
struct AcceptedEntries {
    std::vector<RunEntry> entries;
    std::uint64_t refused = 0;
    std::uint64_t passedOver = 0;
};

// The checks every named FILE gets, and a folder's of its own (readable, no
// mirror inside it, not inside another FILE's tree nor holding one).
AcceptedEntries acceptedEntries(const Options& options, ToolIo& io);

// Runs the entries as one batch; returns the exit status and prints the
// summary line.
int processEntries(const Options& options, AcceptedEntries& accepted, const Passwords& passwords, ToolIo& io);

}  // namespace tandemvale::cli
