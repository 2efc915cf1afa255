#include "PeakMemory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "Bench.h"
#include "Sources.h"
#include "ToolRuns.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::bench {

using namespace vendrillon;
namespace fs = std::filesystem;

namespace {

// The peak resident set of this process image, in KiB. Taken from VmHWM
// rather than getrusage: after fork and exec the kernel's maxrss still counts
// the pages the child shared with this big parent before exec.
long ownPeakKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    std::fclose(status);
    return peak;
}

// Runs encryptFile or decryptFile in a fresh process image, so that nothing
// of this process counts, and returns that image's peak resident set in KiB.
long peakMemoryKiB(const char* operation, const std::string& in, const std::string& out)
{
    int report[2];
    if (::pipe(report) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(report[0]);
        const std::string fd = std::to_string(report[1]);
        ::execl("/proc/self/exe", "tandemvale-bench", "--child", operation, in.c_str(), out.c_str(),
                fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(report[1]);
    char text[32] = {};
    std::size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = ::read(report[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the ") + operation + " child failed");
    return std::atol(text);
}

}  // namespace

int runChild(const std::string& operation, const std::string& in, const std::string& out, int reportFd)
{
    long peakKiB = 0;
    try {
        if (operation == "encrypt")
            encryptFile(in, out, password, bufferSize);
        else if (operation == "decrypt")
            decryptFile(in, out, password, bufferSize);
        // The tool's own peak: its maxrss, taken from this small image
        // rather than from the benchmark, whose pages it would inherit.
        else if (operation == "tool-encrypt" || operation == "tool-decrypt")
            peakKiB = runProgram(toolRun(toolBesideThisProgram(), operation == "tool-encrypt" ? "-e" : "-d",
                                         in + ".password", in, out))
                          .ru_maxrss;
        else
            throw std::runtime_error("unknown operation");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", operation.c_str(), error.what());
        return 1;
    }
    const std::string peak = std::to_string(peakKiB > 0 ? peakKiB : ownPeakKiB());
    return ::write(reportFd, peak.data(), peak.size()) == static_cast<ssize_t>(peak.size()) ? 0 : 1;
}

PeakMemory peakMemory(const testsupport::ScratchFolder& scratch, std::size_t largeMiB,
                      const std::string& prefix)
{
    auto measure = [&](std::size_t size, long& encryptPeak, long& decryptPeak) {
        const std::string plain = scratch / "rss", encrypted = scratch / "rss.aes",
                          decrypted = scratch / "rss.out";
        writePlainFile(plain, size);
        writeBytes(plain + ".password", {password.begin(), password.end()});
        writeBytes(encrypted + ".password", {password.begin(), password.end()});
        encryptPeak = peakMemoryKiB((prefix + "encrypt").c_str(), plain, encrypted);
        decryptPeak = peakMemoryKiB((prefix + "decrypt").c_str(), encrypted, decrypted);
        if (fs::file_size(decrypted) != size)
            throw std::runtime_error("memory test lost bytes");
        for (const auto& path : {plain, encrypted, decrypted, plain + ".password", encrypted + ".password"})
            fs::remove(path);
    };
    PeakMemory peak{};
    measure(MiB, peak.encryptSmall, peak.decryptSmall);
    measure(largeMiB * MiB, peak.encryptLarge, peak.decryptLarge);
    return peak;
}

}  // namespace tandemvale::bench
