// tandemvale-bench: how close the Vendrillon engine and the command-line tool
// run to what OpenSSL and the disk allow on this machine, what the key
// derivation costs, and whether memory stays flat as files grow. Prints a
// report and, last, one line of name=value pairs for scripts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

namespace {

using namespace vendrillon;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t blockSize = 64 * 1024;  // the raw rates' block, and the engine's chunk
constexpr std::string_view password = "bench password";

struct Options {
    std::size_t throughputMiB = 256;
    std::size_t memoryMiB = 1024;
    int repeats = 5;
    std::string folder;
};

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

// ---- Timing ----------------------------------------------------------------

// One figure: a run over a known number of bytes, timed several times.
// Runs of all figures take turns, round after round, so that a burst of load
// from elsewhere on the machine hits raw rates and engine rates alike; the
// best run of each counts.
struct Figure {
    std::function<void()> run;
    std::function<void()> prepare = [] {};  // untimed, before each run
    double best = 0;                        // MB/s
    double leastCpu = 1e300;                // seconds of processor time, this process's and its children's
};

double megabytesPerSecond(std::size_t bytes, Clock::duration took)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Processor time spent so far by this process and by the children it waited
// for: unlike the time on the clock, hardly touched by others' load.
double cpuSeconds()
{
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    struct rusage own {
    }, children{};
    ::getrusage(RUSAGE_SELF, &own);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(own.ru_utime) + seconds(own.ru_stime) + seconds(children.ru_utime)
           + seconds(children.ru_stime);
}

void measureInTurns(std::vector<Figure*> figures, std::size_t bytes, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (Figure* figure : figures) {
            figure->prepare();
            const double cpuStart = cpuSeconds();
            const auto start = Clock::now();
            figure->run();
            figure->best = std::max(figure->best, megabytesPerSecond(bytes, Clock::now() - start));
            figure->leastCpu = std::min(figure->leastCpu, cpuSeconds() - cpuStart);
        }
    }
}

// ---- Raw OpenSSL rates on 64 KiB blocks -----------------------------------

class RawCipher {
public:
    explicit RawCipher(bool encrypt)
        : in_(blockSize, 0x5C)
        , out_(blockSize)
        , cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr))
        , context_(EVP_CIPHER_CTX_new())
    {
        const std::uint8_t key[32] = {1}, iv[16] = {2};
        if (!cipher_ || !context_
            || EVP_CipherInit_ex2(context_.get(), cipher_.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1)
            throw std::runtime_error("AES-256-CBC set-up failed");
    }
    void run(std::size_t total)
    {
        for (std::size_t done = 0; done < total; done += blockSize) {
            int length = 0;
            EVP_CipherUpdate(context_.get(), out_.data(), &length, in_.data(), static_cast<int>(blockSize));
        }
    }

private:
    std::vector<std::uint8_t> in_, out_;
    crypto::CipherPtr cipher_;
    crypto::CipherContextPtr context_;
};

void rawHmac(std::size_t total)
{
    static const std::vector<std::uint8_t> in(blockSize, 0x5C);
    const std::uint8_t key[32] = {3};
    crypto::HmacSha256 mac(key, sizeof key);
    for (std::size_t done = 0; done < total; done += blockSize)
        mac.update(in.data(), blockSize);
    mac.finish();
}

// ---- The data path's chains alone ------------------------------------------

// CBC with the HMAC of the ciphertext, as the engine runs it on the data,
// over a buffer in RAM in 64 KiB pieces: what the stitched kernel does
// against what OpenSSL's cipher and MAC do one after the other.
void runChain(crypto::CipherPath path, bool sealing, const std::vector<std::uint8_t>& in)
{
    const std::uint8_t key[32] = {4}, iv[16] = {5};
    std::unique_ptr<crypto::MacChain> chain;
    if (sealing)
        chain = std::make_unique<crypto::SealingChain>(key, iv, path);
    else
        chain = std::make_unique<crypto::OpeningChain>(key, iv, path);
    std::vector<std::uint8_t> out(blockSize + 16);
    for (std::size_t at = 0; at < in.size(); at += blockSize)
        chain->update(in.data() + at, std::min(blockSize, in.size() - at), out.data());
    chain->finish();
}

// ---- In-memory streams -----------------------------------------------------

// `total` bytes of plaintext, copied out of a 1 MiB pattern: for writing
// test files without holding them in memory.
class PatternSource : public ByteSource {
public:
    explicit PatternSource(std::size_t total)
        : pattern_(MiB)
        , total_(total)
    {
        for (std::size_t i = 0; i < pattern_.size(); ++i)
            pattern_[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        std::size_t got = 0;
        while (got < n && position_ < total_) {
            const std::size_t at = position_ % pattern_.size();
            const std::size_t piece = std::min({n - got, pattern_.size() - at, total_ - position_});
            std::memcpy(out + got, pattern_.data() + at, piece);
            got += piece;
            position_ += piece;
        }
        return got;
    }
    std::uint64_t position() const override { return position_; }

private:
    std::vector<std::uint8_t> pattern_;
    std::size_t total_;
    std::size_t position_ = 0;
};

// A buffer in RAM, lent to the engine as MemorySource lends it, or, for
// comparison, copied out on every read.
class RamSource : public ByteSource {
public:
    RamSource(const std::vector<std::uint8_t>& bytes, bool lends)
        : bytes_(bytes)
        , lends_(lends)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        const std::size_t got = std::min(n, bytes_.size() - position_);
        std::memcpy(out, bytes_.data() + position_, got);
        position_ += got;
        return got;
    }
    std::uint64_t position() const override { return position_; }
    std::optional<ByteSpan> lend(std::size_t n) override
    {
        if (!lends_)
            return std::nullopt;
        const ByteSpan span{bytes_.data() + position_, std::min(n, bytes_.size() - position_)};
        position_ += span.size;
        return span;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    bool lends_;
    std::size_t position_ = 0;
};

std::vector<std::uint8_t> plaintextInRam(std::size_t total)
{
    std::vector<std::uint8_t> bytes(total);
    PatternSource(total).read(bytes.data(), total);
    return bytes;
}

// Keeps the bytes when asked to (room reserved up front), else only counts.
class BenchSink : public ByteSink {
public:
    explicit BenchSink(std::size_t keep = 0) { kept_.reserve(keep); }
    void write(const std::uint8_t* data, std::size_t n) override
    {
        if (kept_.capacity() > 0)
            kept_.insert(kept_.end(), data, data + n);
        count_ += n;
    }
    const std::vector<std::uint8_t>& kept() const { return kept_; }
    std::size_t count() const { return count_; }

private:
    std::vector<std::uint8_t> kept_;
    std::size_t count_ = 0;
};

// ---- The run ---------------------------------------------------------------

double sequentialLimit(double cipherRate, double hmacRate)
{
    return 1.0 / (1.0 / cipherRate + 1.0 / hmacRate);
}

// ---- Files ------------------------------------------------------------------

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent)
    {
        std::string templ =
            ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "tandemvale-bench-XXXXXX")
                .string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot create " + templ);
        path_ = templ;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

class OutputDescriptor {
public:
    explicit OutputDescriptor(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot create " + path);
    }
    ~OutputDescriptor() { ::close(fd_); }
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    OutputDescriptor out(path);
    DescriptorSink(out.fd()).write(bytes.data(), bytes.size());
}

void writePlainFile(const std::string& path, std::size_t size)
{
    OutputDescriptor out(path);
    DescriptorSink sink(out.fd());
    PatternSource source(size);
    std::vector<std::uint8_t> chunk(MiB);
    while (const std::size_t n = source.read(chunk.data(), chunk.size()))
        sink.write(chunk.data(), n);
}

// ---- The command-line tool, whole process ------------------------------------

extern "C" char** environ;

// tandemvale-cli lands beside the benchmark in bin/.
std::string toolBesideThisProgram()
{
    std::error_code ignored;
    const fs::path tool = fs::read_symlink("/proc/self/exe", ignored).parent_path() / "tandemvale-cli";
    return fs::exists(tool, ignored) ? tool.string() : std::string();
}

// Starts `args` (the program's path first) without copying this large
// process's page tables, waits for it and returns what it used. Throws
// unless it exits with 0.
struct rusage runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage { };
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return usage;
}

// One run of the tool on `in`, writing `out`, with the password from a file.
std::vector<std::string> toolRun(const std::string& tool, const char* mode, const std::string& passwordFile,
                                 const std::string& in, const std::string& out)
{
    return {tool, mode, "--force", "--password-file", passwordFile, "-o", out, in};
}

// Where a sync costs nothing: memory, as a fast SSD nearly is.
std::string fastFolder(const std::string& fallback)
{
    std::error_code ignored;
    return fs::is_directory("/dev/shm", ignored) ? "/dev/shm" : fallback;
}

// What the disk needs to hold `bytes` durably: writing them and syncing.
void writeDurably(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    OutputDescriptor out(path);
    DescriptorSink sink(out.fd());
    for (std::size_t at = 0; at < bytes.size(); at += MiB)
        sink.write(bytes.data() + at, std::min(MiB, bytes.size() - at));
    if (::fsync(out.fd()) != 0)
        throw std::runtime_error("fsync failed on " + path);
}

// The files of the tool's runs in one folder.
struct ToolFiles {
    std::string plain, encrypted, output, passwordFile;
};

ToolFiles writeToolFiles(const ScratchFolder& folder, const std::vector<std::uint8_t>& plain,
                         const std::vector<std::uint8_t>& encrypted)
{
    ToolFiles files{folder.file("tool-plain"), folder.file("tool-plain.aes"), folder.file("tool-output"),
                    folder.file("tool-password")};
    writeBytes(files.plain, plain);
    writeBytes(files.encrypted, encrypted);
    writeBytes(files.passwordFile, {password.begin(), password.end()});
    return files;
}

// A whole run of the tool, start to exit, in `mode` ("-e" or "-d"); each
// run writes a new output, and removing the last one is left out of the timing.
Figure toolFigure(const std::string& tool, const std::string& mode, const ToolFiles& files)
{
    const std::string& in = mode == "-e" ? files.plain : files.encrypted;
    return {[=] { runProgram(toolRun(tool, mode.c_str(), files.passwordFile, in, files.output)); },
            [=] { fs::remove(files.output); }};
}

// ---- Peak memory ------------------------------------------------------------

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

struct PeakMemory {
    long encryptSmall, encryptLarge, decryptSmall, decryptLarge;
    long growth() const { return std::max(encryptLarge - encryptSmall, decryptLarge - decryptSmall); }
};

// `prefix` "" measures encryptFile/decryptFile, "tool-" the command-line tool.
PeakMemory peakMemory(const ScratchFolder& scratch, std::size_t largeMiB, const std::string& prefix)
{
    auto measure = [&](std::size_t size, long& encryptPeak, long& decryptPeak) {
        const std::string plain = scratch.file("rss"), encrypted = scratch.file("rss.aes"),
                          decrypted = scratch.file("rss.out");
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

void printPeakMemory(const char* what, const PeakMemory& peak, std::size_t largeMiB)
{
    std::printf("Peak resident memory of %s, each in its own process\n", what);
    std::printf("  encrypt  1 MiB: %ld KiB   %zu MiB: %ld KiB\n", peak.encryptSmall, largeMiB,
                peak.encryptLarge);
    std::printf("  decrypt  1 MiB: %ld KiB   %zu MiB: %ld KiB\n", peak.decryptSmall, largeMiB,
                peak.decryptLarge);
    std::printf("  growth from 1 MiB to %zu MiB: %ld KiB\n\n", largeMiB, peak.growth());
}

// ---- Key derivation ---------------------------------------------------------

// The median of `runs` derivations, in milliseconds.
template <typename Derive>
double medianMilliseconds(int runs, Derive&& derive)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        derive();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

constexpr int stretchRuns = 21;
// PBKDF2 at the default count takes a few hundred times longer: fewer runs.
constexpr int pbkdf2Runs = 5;

double kdfMilliseconds()
{
    const crypto::OuterIv iv{};
    return medianMilliseconds(stretchRuns, [&] { crypto::stretch(password, iv); });
}

double kdf3Milliseconds()
{
    const crypto::OuterIv iv{};
    return medianMilliseconds(pbkdf2Runs, [&] { crypto::pbkdf2(password, iv, defaultIterations); });
}

// ---- Report -----------------------------------------------------------------

struct Throughput {
    Figure aesEncrypt, aesDecrypt, hmac;
    Figure stitchedSeal, evpSeal, stitchedOpen, evpOpen;
    Figure encryptLent, decryptLent, encryptCopied, decryptCopied;
    Figure encryptFiles, decryptFiles, copyFiles;
    Figure toolEncrypt, toolDecrypt, toolEncryptDurable, toolDecryptDurable, durableWrite;
};

// What the tool can reach: with two cores or more the CBC chain and the HMAC
// run side by side, so the slower of them bounds it; on one core their times add.
double computeLimit(double cipherRate, double hmacRate)
{
    return std::thread::hardware_concurrency() > 1 ? std::min(cipherRate, hmacRate)
                                                   : sequentialLimit(cipherRate, hmacRate);
}

int run(const Options& options)
{
    const std::size_t total = options.throughputMiB * MiB;
    std::printf("tandemvale-bench: Vendrillon %s, %zu MiB per run, best of %d runs, MB = 10^6 bytes\n",
                std::string(version).c_str(), options.throughputMiB, options.repeats);
    std::printf("cipher path: %s\n\n", std::string(cipherPath()).c_str());

    // In memory: both directions from a buffer in RAM to a sink that only
    // counts, so that the figure is the engine's alone.
    const std::vector<std::uint8_t> plain = plaintextInRam(total);
    BenchSink encryptedSink(total + 512);
    RamSource warmUp(plain, true);
    encryptStream(warmUp, encryptedSink, password, bufferSize);
    const std::vector<std::uint8_t>& encrypted = encryptedSink.kept();
    auto encryptFromRam = [&](bool lend) {
        RamSource source(plain, lend);
        BenchSink counted;
        encryptStream(source, counted, password, bufferSize);
    };
    auto decryptFromRam = [&](bool lend) {
        RamSource source(encrypted, lend);
        BenchSink counted;
        decryptStream(source, counted, password, bufferSize, encrypted.size());
        if (counted.count() != total)
            throw std::runtime_error("in-memory decryption lost bytes");
    };

    // File to file: streams between files in the page cache, no sync, so the
    // figure is the engine's and the kernel's copying, not the disk's. Each
    // run writes a new file; removing the old one is left out of the timing.
    const ScratchFolder scratch(options.folder);
    const std::string plainFile = scratch.file("plain"), encryptedFile = scratch.file("plain.aes"),
                      outputFile = scratch.file("output");
    writePlainFile(plainFile, total);
    writeBytes(encryptedFile, encrypted);
    auto encryptFiles = [&] {
        FileSource in(plainFile);
        OutputDescriptor out(outputFile);
        DescriptorSink sink(out.fd());
        encryptStream(in, sink, password, bufferSize);
    };
    auto decryptFiles = [&] {
        FileSource in(encryptedFile);
        OutputDescriptor out(outputFile);
        DescriptorSink sink(out.fd());
        decryptStream(in, sink, password, bufferSize, encrypted.size());
    };
    // The same streams with no engine between them: what the kernel's two
    // copies cost on their own.
    auto copyFiles = [&] {
        FileSource in(plainFile);
        OutputDescriptor out(outputFile);
        DescriptorSink sink(out.fd());
        std::vector<std::uint8_t> chunk(bufferSize);
        while (const std::size_t n = in.read(chunk.data(), chunk.size()))
            sink.write(chunk.data(), n);
    };
    auto removeOutput = [&] { fs::remove(outputFile); };

    // The tool itself, on fast storage and durably on the disk, and what the
    // disk takes to hold the same bytes durably.
    const std::string tool = toolBesideThisProgram();
    if (tool.empty())
        throw std::runtime_error("tandemvale-cli is not beside the benchmark; build it first");
    const ScratchFolder fastScratch(fastFolder(options.folder));
    const ToolFiles fastFiles = writeToolFiles(fastScratch, plain, encrypted);
    const ToolFiles diskFiles = writeToolFiles(scratch, plain, encrypted);
    const std::string durableFile = scratch.file("durable");

    RawCipher aesEncrypt(true), aesDecrypt(false);
    Throughput t;
    t.aesEncrypt.run = [&] { aesEncrypt.run(total); };
    t.aesDecrypt.run = [&] { aesDecrypt.run(total); };
    t.hmac.run = [&] { rawHmac(total); };
    t.encryptLent.run = [&] { encryptFromRam(true); };
    t.decryptLent.run = [&] { decryptFromRam(true); };
    t.encryptCopied.run = [&] { encryptFromRam(false); };
    t.decryptCopied.run = [&] { decryptFromRam(false); };
    t.encryptFiles = {encryptFiles, removeOutput};
    t.decryptFiles = {decryptFiles, removeOutput};
    t.copyFiles = {copyFiles, removeOutput};
    t.toolEncrypt = toolFigure(tool, "-e", fastFiles);
    t.toolDecrypt = toolFigure(tool, "-d", fastFiles);
    t.toolEncryptDurable = toolFigure(tool, "-e", diskFiles);
    t.toolDecryptDurable = toolFigure(tool, "-d", diskFiles);
    t.durableWrite = {[&] { writeDurably(durableFile, encrypted); }, [&] { fs::remove(durableFile); }};
    t.evpSeal.run = [&] { runChain(crypto::CipherPath::evp, true, plain); };
    t.evpOpen.run = [&] { runChain(crypto::CipherPath::evp, false, plain); };
    std::vector<Figure*> figures = {
        &t.aesEncrypt,         &t.aesDecrypt,  &t.hmac,          &t.evpSeal,       &t.evpOpen,
        &t.encryptLent,        &t.decryptLent, &t.encryptCopied, &t.decryptCopied, &t.encryptFiles,
        &t.decryptFiles,       &t.copyFiles,   &t.toolEncrypt,   &t.toolDecrypt,   &t.toolEncryptDurable,
        &t.toolDecryptDurable, &t.durableWrite};
    const bool stitched = crypto::stitchedAvailable();
    if (stitched) {
        t.stitchedSeal.run = [&] { runChain(crypto::CipherPath::stitched, true, plain); };
        t.stitchedOpen.run = [&] { runChain(crypto::CipherPath::stitched, false, plain); };
        figures.push_back(&t.stitchedSeal);
        figures.push_back(&t.stitchedOpen);
    }
    measureInTurns(figures, total, options.repeats);
    for (const auto& path : {plainFile, encryptedFile, outputFile, durableFile})
        fs::remove(path);
    for (const ToolFiles* files : {&fastFiles, &diskFiles})
        for (const auto& path : {files->plain, files->encrypted, files->output, files->passwordFile})
            fs::remove(path);

    const double encryptLimit = sequentialLimit(t.aesEncrypt.best, t.hmac.best);
    const double decryptLimit = sequentialLimit(t.aesDecrypt.best, t.hmac.best);
    auto line = [](const char* name, double rate, double limit) {
        std::printf("  %-30s %9.1f MB/s  ratio %.3f\n", name, rate, rate / limit);
    };
    std::printf("OpenSSL on 64 KiB blocks\n");
    std::printf("  %-30s %9.1f MB/s\n", "AES-256-CBC encrypt", t.aesEncrypt.best);
    std::printf("  %-30s %9.1f MB/s\n", "AES-256-CBC decrypt", t.aesDecrypt.best);
    std::printf("  %-30s %9.1f MB/s\n", "HMAC-SHA256", t.hmac.best);
    std::printf("  %-30s %9.1f MB/s encrypt, %.1f MB/s decrypt\n\n", "sequential limit", encryptLimit,
                decryptLimit);
    std::printf("Data path alone, one thread, 64 KiB pieces of a buffer in RAM\n");
    std::printf("  %-30s %14s %14s %8s\n", "", "stitched", "OpenSSL EVP", "ratio");
    auto pathLine = [stitched](const char* name, const Figure& kernel, const Figure& evp) {
        if (stitched)
            std::printf("  %-30s %9.1f MB/s %9.1f MB/s %8.3f\n", name, kernel.best, evp.best,
                        kernel.best / evp.best);
        else
            std::printf("  %-30s %14s %9.1f MB/s\n", name, "n/a", evp.best);
    };
    pathLine("CBC encrypt + HMAC", t.stitchedSeal, t.evpSeal);
    pathLine("HMAC + CBC decrypt", t.stitchedOpen, t.evpOpen);
    // The stitched kernel's targets: encryption as fast as CBC encryption
    // alone, decryption as fast as the HMAC alone.
    const double stitchedEncryptRatio = stitched ? t.stitchedSeal.best / t.aesEncrypt.best : 0;
    const double stitchedDecryptRatio = stitched ? t.stitchedOpen.best / t.hmac.best : 0;
    if (stitched)
        std::printf("  %-30s %9.3f of AES-256-CBC encrypt alone, %.3f of HMAC-SHA256 alone\n\n", "stitched",
                    stitchedEncryptRatio, stitchedDecryptRatio);
    else
        std::printf("  stitched kernel not in this build or not supported by this CPU\n\n");
    std::printf("Engine in memory (buffer in RAM, sink only counts)\n");
    line("encryptStream", t.encryptLent.best, encryptLimit);
    line("decryptStream", t.decryptLent.best, decryptLimit);
    line("encryptStream, copying reads", t.encryptCopied.best, encryptLimit);
    line("decryptStream, copying reads", t.decryptCopied.best, decryptLimit);
    std::printf("\nEngine file to file (page cache, no sync)\n");
    line("encryptStream", t.encryptFiles.best, encryptLimit);
    line("decryptStream", t.decryptFiles.best, decryptLimit);
    // One thread both computes and copies, so the copying adds to the time.
    const double encryptWithCopies = sequentialLimit(encryptLimit, t.copyFiles.best);
    const double decryptWithCopies = sequentialLimit(decryptLimit, t.copyFiles.best);
    std::printf("  %-30s %9.1f MB/s\n", "read+write copy, no engine", t.copyFiles.best);
    std::printf("  %-30s %9.1f MB/s encrypt (engine at %.3f of it), %.1f MB/s decrypt (%.3f)\n",
                "limit including the copies", encryptWithCopies, t.encryptFiles.best / encryptWithCopies,
                decryptWithCopies, t.decryptFiles.best / decryptWithCopies);

    // The whole process: start-up, key derivation, reading, the work,
    // writing and the commit's sync, over the plaintext's size.
    const double encryptCompute = computeLimit(t.aesEncrypt.best, t.hmac.best);
    const double decryptCompute = computeLimit(t.aesDecrypt.best, t.hmac.best);
    const double encryptDurableLimit = std::min(encryptCompute, t.durableWrite.best);
    const double decryptDurableLimit = std::min(decryptCompute, t.durableWrite.best);
    std::printf("\nCommand-line tool, whole process (%u cores)\n", std::thread::hardware_concurrency());
    std::printf("  %-30s %9.1f MB/s encrypt, %.1f MB/s decrypt\n", "compute limit", encryptCompute,
                decryptCompute);
    std::printf("  on %s:\n", fastFolder(options.folder).c_str());
    line("tandemvale-cli -e", t.toolEncrypt.best, encryptCompute);
    line("tandemvale-cli -d", t.toolDecrypt.best, decryptCompute);
    std::printf("  durably on %s (write + fsync alone: %.1f MB/s):\n",
                options.folder.empty() ? fs::temp_directory_path().c_str() : options.folder.c_str(),
                t.durableWrite.best);
    line("tandemvale-cli -e", t.toolEncryptDurable.best, encryptDurableLimit);
    line("tandemvale-cli -d", t.toolDecryptDurable.best, decryptDurableLimit);
    // What bounds the tool whatever the load: on n cores no run takes less
    // than its processor time over n, nor less than its slower primitive.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto cpuBound = [cores](const Figure& tool, const Figure& cipher, const Figure& hmac) {
        const double limit =
            cores > 1 ? std::max(cipher.leastCpu, hmac.leastCpu) : cipher.leastCpu + hmac.leastCpu;
        return limit / std::max(limit, tool.leastCpu / cores);
    };
    std::printf("  processor time on /dev/shm: -e %.3f s (AES %.3f s, HMAC %.3f s), -d %.3f s (AES %.3f s); "
                "the ratios it allows on %u cores: %.3f, %.3f\n",
                t.toolEncrypt.leastCpu, t.aesEncrypt.leastCpu, t.hmac.leastCpu, t.toolDecrypt.leastCpu,
                t.aesDecrypt.leastCpu, cores, cpuBound(t.toolEncrypt, t.aesEncrypt, t.hmac),
                cpuBound(t.toolDecrypt, t.aesDecrypt, t.hmac));

    const double kdf = kdfMilliseconds();
    const double kdf3 = kdf3Milliseconds();
    std::printf("\nKey derivation, per file\n");
    std::printf("  %-44s %9.2f ms  (median of %d)\n", "version 2: stretch, 8192 SHA-256 rounds", kdf,
                stretchRuns);
    std::printf("  %-44s %9.2f ms  (median of %d)\n\n", "version 3: PBKDF2-HMAC-SHA512, 300000 rounds", kdf3,
                pbkdf2Runs);

    const PeakMemory peak = peakMemory(scratch, options.memoryMiB, "");
    printPeakMemory("encryptFile/decryptFile", peak, options.memoryMiB);
    const PeakMemory toolPeak = peakMemory(scratch, options.memoryMiB, "tool-");
    printPeakMemory("tandemvale-cli", toolPeak, options.memoryMiB);

    std::printf("encrypt_ratio=%.3f decrypt_ratio=%.3f encrypt_file_ratio=%.3f decrypt_file_ratio=%.3f "
                "encrypt_mbps=%.1f decrypt_mbps=%.1f kdf_ms=%.2f kdf3_ms=%.2f rss_growth_kib=%ld "
                "stitched_encrypt_ratio=%.3f stitched_decrypt_ratio=%.3f "
                "tool_encrypt_ratio=%.3f tool_decrypt_ratio=%.3f tool_encrypt_durable_ratio=%.3f "
                "tool_decrypt_durable_ratio=%.3f tool_rss_growth_kib=%ld\n",
                t.encryptLent.best / encryptLimit, t.decryptLent.best / decryptLimit,
                t.encryptFiles.best / encryptLimit, t.decryptFiles.best / decryptLimit, t.encryptLent.best,
                t.decryptLent.best, kdf, kdf3, peak.growth(), stitchedEncryptRatio, stitchedDecryptRatio,
                t.toolEncrypt.best / encryptCompute, t.toolDecrypt.best / decryptCompute,
                t.toolEncryptDurable.best / encryptDurableLimit,
                t.toolDecryptDurable.best / decryptDurableLimit, toolPeak.growth());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child")
        return runChild(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tandemvale-bench: %s\n", error.what());
        return 1;
    }
}
