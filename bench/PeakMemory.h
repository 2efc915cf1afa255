// Peak memory: encryptFile/decryptFile and the tool, each run in a fresh
// process image on a small and a large file, so that nothing of the
// benchmark's own memory counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/ScratchFolder.h"

namespace tandemvale::bench {

struct PeakMemory {
    long encryptSmall, encryptLarge, decryptSmall, decryptLarge;
    long growth() const { return std::max(encryptLarge - encryptSmall, decryptLarge - decryptSmall); }
};

// `prefix` "" measures encryptFile/decryptFile, "tool-" the command-line tool.
PeakMemory peakMemory(const testsupport::ScratchFolder& scratch, std::size_t largeMiB,
                      const std::string& prefix);

// The benchmark started again as "--child OPERATION IN OUT FD": runs the
// operation and writes its peak in KiB to FD.
int runChild(const std::string& operation, const std::string& in, const std::string& out, int reportFd);

}  // namespace tandemvale::bench
