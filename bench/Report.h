// The report: what was measured, set against the limits it allows, and last
// one line of name=value pairs for scripts.
#pragma once

#include <cstddef>

#include "Bench.h"
#include "PeakMemory.h"
#include "Throughput.h"
#include "ToolRuns.h"

namespace tandemvale::bench {

struct Measurements {
    Throughput throughput;
    double kdfMs = 0, kdf3Ms = 0;  // medians of versions 2 and 3's key derivations
    PeakMemory enginePeak{}, toolPeak{};
    BatchTimes toolBatch;
    TreeTimes toolTree;
};

// The first lines, printed before anything is measured.
void printHeader(const Options& options);
void printReport(const Measurements& measured, const Options& options);
void printMachineLine(const Measurements& measured);

}  // namespace tandemvale::bench
