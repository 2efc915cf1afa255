// tandemvale-bench: how close the Vendrillon engine and the command-line tool
// run to what OpenSSL and the disk allow on this machine, what the key
// derivation costs, and whether memory stays flat as files grow. Prints a
// report and, last, one line of name=value pairs for scripts.
//
// Timing.h times the figures, Sources.h feeds them, Primitives.h holds what
// the engine is set against, Throughput.h measures the figures, ToolRuns.h
// runs the tool, PeakMemory.h measures memory in fresh processes and
// Report.h prints it all.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Bench.h"
#include "PeakMemory.h"
#include "Primitives.h"
#include "Report.h"
#include "Throughput.h"
#include "ToolRuns.h"
#include "support/ScratchFolder.h"

namespace tandemvale::bench {
namespace {

[[noreturn]] void usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--size MiB] [--memory-size MiB] [--repeat N] [--dir FOLDER]\n"
                 "  --size         data per throughput run (default 256, at least 256 for the\n"
                 "                 published figures)\n"
                 "  --memory-size  file size for the peak-memory test (default 1024)\n"
                 "  --repeat       runs per throughput figure; the best one counts (default 5)\n"
                 "  --dir          folder for the temporary files (default: the system's)\n",
                 program);
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            usage(argv[0]);
        const std::string value = argv[++i];
        if (name == "--size")
            options.throughputMiB = std::stoul(value);
        else if (name == "--memory-size")
            options.memoryMiB = std::stoul(value);
        else if (name == "--repeat")
            options.repeats = std::max(1, std::stoi(value));
        else if (name == "--dir")
            options.folder = value;
        else
            usage(argv[0]);
    }
    if (options.throughputMiB == 0 || options.memoryMiB == 0)
        usage(argv[0]);
    return options;
}

Measurements measure(const Options& options)
{
    const testsupport::ScratchFolder scratch(options.folder, "tandemvale-bench");
    Measurements measured;
    measured.throughput = measureThroughput(options, scratch);
    measured.kdfMs = kdfMilliseconds();
    measured.kdf3Ms = kdf3Milliseconds();
    measured.enginePeak = peakMemory(scratch, options.memoryMiB, "");
    measured.toolPeak = peakMemory(scratch, options.memoryMiB, "tool-");
    measured.toolBatch =
        measureToolBatch(toolBesideThisProgram(), fastFolder(options.folder), options.repeats);
    measured.toolTree = measureToolTree(toolBesideThisProgram(), fastFolder(options.folder), options.repeats);
    return measured;
}

int run(const Options& options)
{
    printHeader(options);
    const Measurements measured = measure(options);
    printReport(measured, options);
    printMachineLine(measured);
    return 0;
}

}  // namespace
}  // namespace tandemvale::bench

int main(int argc, char** argv)
{
    using namespace tandemvale::bench;
    if (argc == 6 && std::string(argv[1]) == "--child")
        return runChild(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tandemvale-bench: %s\n", error.what());
        return 1;
    }
}
