// The throughput figures: OpenSSL's raw rates, the chains alone, the engine
// in memory and file to file, and the tool as a whole process, all measured
// in turns over the same number of bytes.
#pragma once

#include "Bench.h"
#include "Timing.h"
#include "support/ScratchFolder.h"

namespace tandemvale::bench {

struct Throughput {
    Figure aesEncrypt, aesDecrypt, hmac;
    Figure stitchedSeal, evpSeal, stitchedOpen, evpOpen;
    Figure encryptLent, decryptLent, encryptCopied, decryptCopied;
    Figure encryptFiles, decryptFiles, copyFiles;
    Figure toolEncrypt, toolDecrypt, toolEncryptDurable, toolDecryptDurable, durableWrite;
    Figure toolRekey;
    bool stitched = false;  // the stitched figures were measured
};

// Writes the runs' files into `scratch` (and onto fast storage for the
// tool), measures every figure and removes the files again. The figures
// returned hold their rates only, not their runs.
Throughput measureThroughput(const Options& options, const testsupport::ScratchFolder& scratch);

}  // namespace tandemvale::bench
