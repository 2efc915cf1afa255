// The command-line tool, whole process: found beside the benchmark, started
// without copying this large process, and timed from start to exit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Timing.h"
#include "support/ScratchFolder.h"

namespace tandemvale::bench {

// tandemvale-cli lands beside the benchmark in bin/; empty if it is not there.
std::string toolBesideThisProgram();

// Starts `args` (the program's path first) without copying this large
// process's page tables, waits for it and returns what it used. Throws
// unless it exits with 0.
struct rusage runProgram(const std::vector<std::string>& args);

// One run of the tool on `in`, writing `out`, with the password from a file.
std::vector<std::string> toolRun(const std::string& tool, const char* mode, const std::string& passwordFile,
                                 const std::string& in, const std::string& out);

// Where a sync costs nothing: memory, as a fast SSD nearly is.
std::string fastFolder(const std::string& fallback);

// The files of the tool's runs in one folder.
struct ToolFiles {
    std::string plain, encrypted, output, passwordFile;
};

ToolFiles writeToolFiles(const testsupport::ScratchFolder& folder, const std::vector<std::uint8_t>& plain,
                         const std::vector<std::uint8_t>& encrypted);

// A whole run of the tool, start to exit, in `mode` ("-e" or "-d"); each
// run writes a new output, and removing the last one is left out of the timing.
Figure toolFigure(const std::string& tool, const std::string& mode, const ToolFiles& files);

// A whole --rekey of the encrypted file to a new output (the same password
// both ways: the work is the same whatever the passwords).
Figure toolRekeyFigure(const std::string& tool, const ToolFiles& files);

// Many small version 3 files, where the key derivation takes nearly all the
// time: once with one run of the tool per file, one after another, and once
// with one run for all of them, which spreads the files over the cores.
struct BatchTimes {
    std::size_t files = 0;
    std::size_t fileBytes = 0;
    double separate = 1e300;  // seconds, best of the repeats
    double together = 1e300;
    double ratio() const { return separate / together; }
};

BatchTimes measureToolBatch(const std::string& tool, const std::string& folder, int repeats);

// -e -r over a tree against the same files named in one run: what the walk
// costs.
struct TreeTimes {
    std::size_t files = 0;
    std::size_t folders = 0;
    double named = 1e300;  // seconds, best of the repeats
    double walked = 1e300;
    double ratio() const { return named / walked; }
};

TreeTimes measureToolTree(const std::string& tool, const std::string& folder, int repeats);

}  // namespace tandemvale::bench
