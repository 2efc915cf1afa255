/*
 * Turns the measured figures into the printed report and into one line of name=value pairs for
 * scripts. Limits derives, from the best raw AES and HMAC rates, the bounds that the engine and
 * tool figures are divided by. Each print helper writes one section, and printReport calls them in
 * a fixed order. printMachineLine builds its own Limits from the same Throughput, so its ratios
 * match the report's.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Primitives.h"
#include "ToolRuns.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::bench {

namespace {

// Cipher and MAC on one thread: their times per byte add, so the rates combine harmonically. At
// 1200 MB/s for the cipher and 600 MB/s for the MAC, the result is 1 / (1/1200 + 1/600) = 400
// MB/s.
double sequentialLimit(double cipherRate, double hmacRate)
{
    return 1.0 / (1.0 / cipherRate + 1.0 / hmacRate);
}

// What the tool can reach: with two cores or more the CBC chain and the HMAC
// run side by side, so the slower of them bounds it; on one core their times add.
double computeLimit(double cipherRate, double hmacRate)
{
    // hardware_concurrency returns 0 when the count is unknown, and that is treated here as one
    // core.
    return std::thread::hardware_concurrency() > 1 ? std::min(cipherRate, hmacRate)
                                                   : sequentialLimit(cipherRate, hmacRate);
}

// The rates the figures are set against, and the stitched kernel's ratios.
struct Limits {
    // Every limit uses the best run of each primitive, so a ratio near 1 means the engine has
    // matched the fastest run of the primitives it is built from.
    explicit Limits(const Throughput& t)
        : encrypt(sequentialLimit(t.aesEncrypt.best, t.hmac.best))
        , decrypt(sequentialLimit(t.aesDecrypt.best, t.hmac.best))
        // The stitched kernel's targets: encryption as fast as CBC
        // encryption alone, decryption as fast as the HMAC alone.
        , stitchedEncryptRatio(t.stitched ? t.stitchedSeal.best / t.aesEncrypt.best : 0)
        , stitchedDecryptRatio(t.stitched ? t.stitchedOpen.best / t.hmac.best : 0)
        // The whole process: start-up, key derivation, reading, the work,
        // writing and the commit's sync, over the plaintext's size.
        , encryptCompute(computeLimit(t.aesEncrypt.best, t.hmac.best))
        , decryptCompute(computeLimit(t.aesDecrypt.best, t.hmac.best))
        , encryptDurable(std::min(encryptCompute, t.durableWrite.best))
        , decryptDurable(std::min(decryptCompute, t.durableWrite.best))
    { }
    // Both limits are in MB/s, the same units as the figures they divide.
    double encrypt, decrypt;  // one thread, cipher and MAC one after the other
    double stitchedEncryptRatio, stitchedDecryptRatio;
    // Each compute limit is raised to the slower primitive when more than one core is present; on
    // one core it equals the sequential limit.
    double encryptCompute, decryptCompute;
    // Each is capped by the rate of a plain write plus fsync, because the tool's durable run
    // cannot beat the disk.
    double encryptDurable, decryptDurable;
};

// The ratio is rate over limit, so 1.000 means the figure has reached its bound.
void line(const char* name, double rate, double limit)
{
    std::printf("  %-30s %9.1f MB/s  ratio %.3f\n", name, rate, rate / limit);
}

void printRawRates(const Throughput& t, const Limits& limits)
{
    std::printf("OpenSSL on 64 KiB blocks\n");
    std::printf("  %-30s %9.1f MB/s\n", "AES-256-CBC encrypt", t.aesEncrypt.best);
    std::printf("  %-30s %9.1f MB/s\n", "AES-256-CBC decrypt", t.aesDecrypt.best);
    std::printf("  %-30s %9.1f MB/s\n", "HMAC-SHA256", t.hmac.best);
    std::printf("  %-30s %9.1f MB/s encrypt, %.1f MB/s decrypt\n\n", "sequential limit", limits.encrypt,
                limits.decrypt);
}

void printChains(const Throughput& t, const Limits& limits)
{
    std::printf("Data path alone, one thread, 64 KiB pieces of a buffer in RAM\n");
    std::printf("  %-30s %14s %14s %8s\n", "", "stitched", "OpenSSL EVP", "ratio");
    // On a build without the stitched kernel, its figures were never run, so only the EVP column
    // is printed.
    auto pathLine = [stitched = t.stitched](const char* name, const Figure& kernel, const Figure& evp) {
        if (stitched)
            std::printf("  %-30s %9.1f MB/s %9.1f MB/s %8.3f\n", name, kernel.best, evp.best,
                        kernel.best / evp.best);
        else
            std::printf("  %-30s %14s %9.1f MB/s\n", name, "n/a", evp.best);
    };
    pathLine("CBC encrypt + HMAC", t.stitchedSeal, t.evpSeal);
    pathLine("HMAC + CBC decrypt", t.stitchedOpen, t.evpOpen);
    if (t.stitched)
        std::printf("  %-30s %9.3f of AES-256-CBC encrypt alone, %.3f of HMAC-SHA256 alone\n\n", "stitched",
                    limits.stitchedEncryptRatio, limits.stitchedDecryptRatio);
    else
        std::printf("  stitched kernel not in this build or not supported by this CPU\n\n");
}

// The one-thread file path (the window's) against what its own chain (the
// stitched kernel where it runs) and one read and one write copy allow.
struct FilePathRatios {
    double sealLimit;
    double openLimit;
    double encrypt;
    double decrypt;
};

// Chooses the chain the one-thread file path really uses (stitched when available, else EVP) and
// adds the cost of one read and one write copy to it sequentially. For example, a 600 MB/s chain
// with copies at 3000 MB/s gives 1 / (1/600 + 1/3000) = 500 MB/s.
FilePathRatios filePathRatios(const Throughput& t)
{
    const double seal = sequentialLimit((t.stitched ? t.stitchedSeal : t.evpSeal).best, t.copyFiles.best);
    const double open = sequentialLimit((t.stitched ? t.stitchedOpen : t.evpOpen).best, t.copyFiles.best);
    // The fields are, in order, the seal limit, the open limit, the encryption ratio and the
    // decryption ratio.
    return {seal, open, t.encryptFiles.best / seal, t.decryptFiles.best / open};
}

void printEngine(const Throughput& t, const Limits& limits)
{
    std::printf("Engine in memory (buffer in RAM, sink only counts)\n");
    line("encryptStream", t.encryptLent.best, limits.encrypt);
    line("decryptStream", t.decryptLent.best, limits.decrypt);
    line("encryptStream, copying reads", t.encryptCopied.best, limits.encrypt);
    line("decryptStream, copying reads", t.decryptCopied.best, limits.decrypt);
    std::printf("\nEngine file to file (page cache, no sync)\n");
    line("encryptStream", t.encryptFiles.best, limits.encrypt);
    line("decryptStream", t.decryptFiles.best, limits.decrypt);
    // One thread both computes and copies, so the copying adds to the time.
    const double encryptWithCopies = sequentialLimit(limits.encrypt, t.copyFiles.best);
    const double decryptWithCopies = sequentialLimit(limits.decrypt, t.copyFiles.best);
    // The copy rate alone is shown next to the two limits below it, which each fold the copy rate
    // into a different chain rate.
    std::printf("  %-30s %9.1f MB/s\n", "read+write copy, no engine", t.copyFiles.best);
    std::printf("  %-30s %9.1f MB/s encrypt (engine at %.3f of it), %.1f MB/s decrypt (%.3f)\n",
                "limit including the copies", encryptWithCopies, t.encryptFiles.best / encryptWithCopies,
                decryptWithCopies, t.decryptFiles.best / decryptWithCopies);
    // This is unlike the line just above, whose base is the raw cipher and MAC limit; here the
    // base is the measured chain.
    const FilePathRatios filePath = filePathRatios(t);
    std::printf("  %-30s %9.1f MB/s encrypt (engine at %.3f of it), %.1f MB/s decrypt (%.3f)\n",
                "chain + copies limit", filePath.sealLimit, filePath.encrypt, filePath.openLimit,
                filePath.decrypt);
}

double rekeyLimit(const Limits& limits)
{
    // Rekeying decrypts and encrypts at the same time, so the lower of the two compute limits
    // bounds it.
    return std::min(limits.encryptCompute, limits.decryptCompute);
}

void printTool(const Measurements& measured, const Limits& limits, const Options& options)
{
    const Throughput& t = measured.throughput;
    std::printf("\nCommand-line tool, whole process (%u cores)\n", std::thread::hardware_concurrency());
    std::printf("  %-30s %9.1f MB/s encrypt, %.1f MB/s decrypt\n", "compute limit", limits.encryptCompute,
                limits.decryptCompute);
    // This is the fast folder the tool's non-durable runs used, as chosen from the --folder
    // option.
    std::printf("  on %s:\n", fastFolder(options.folder).c_str());
    line("tandemvale-cli -e", t.toolEncrypt.best, limits.encryptCompute);
    line("tandemvale-cli -d", t.toolDecrypt.best, limits.decryptCompute);
    // Decryption and encryption at once, each on its own thread: the slower
    // of the two bounds it.
    line("tandemvale-cli --rekey", t.toolRekey.best, rekeyLimit(limits));
    // With no folder given, it names the system's temporary directory.
    std::printf("  durably on %s (write + fsync alone: %.1f MB/s):\n",
                options.folder.empty() ? std::filesystem::temp_directory_path().c_str()
                                       : options.folder.c_str(),
                t.durableWrite.best);
    line("tandemvale-cli -e", t.toolEncryptDurable.best, limits.encryptDurable);
    line("tandemvale-cli -d", t.toolDecryptDurable.best, limits.decryptDurable);
    // What bounds the tool whatever the load: on n cores no run takes less
    // than its processor time over n, nor less than its slower primitive.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Divides the primitives' least processor time by the tool's least processor time spread over
    // the cores, so the result can never be above 1. For example, on 4 cores with AES at 0.25 s,
    // HMAC at 0.5 s and the tool at 3.0 s, the limit is 0.5 and the result is 0.5 / 0.75 = 0.667.
    auto cpuBound = [cores](const Figure& tool, const Figure& cipher, const Figure& hmac) {
        const double limit =
            cores > 1 ? std::max(cipher.leastCpu, hmac.leastCpu) : cipher.leastCpu + hmac.leastCpu;
        // If the tool's time per core is below the limit, the max takes the limit, and the ratio
        // is exactly 1.
        return limit / std::max(limit, tool.leastCpu / cores);
    };
    std::printf("  processor time on /dev/shm: -e %.3f s (AES %.3f s, HMAC %.3f s), -d %.3f s (AES %.3f s); "
                "the ratios it allows on %u cores: %.3f, %.3f\n",
                t.toolEncrypt.leastCpu, t.aesEncrypt.leastCpu, t.hmac.leastCpu, t.toolDecrypt.leastCpu,
                t.aesDecrypt.leastCpu, cores, cpuBound(t.toolEncrypt, t.aesEncrypt, t.hmac),
                cpuBound(t.toolDecrypt, t.aesDecrypt, t.hmac));
    // Small version 3 files are all key derivation, one core each: the
    // cores are the whole gain.
    const BatchTimes& batch = measured.toolBatch;
    // The file size is shown in kB, with integer division by 1000.
    std::printf("  %zu files of %zu kB, -e --format 3: one run each %.2f s, one run for all %.2f s\n",
                batch.files, batch.fileBytes / 1000, batch.separate, batch.together);
    // The target grows with the core count, for example 3.6 on 4 cores.
    std::printf("  %-30s %9.3f (target %.1f: 0.9 x %u cores)\n", "tool_batch_ratio", batch.ratio(),
                0.9 * cores, cores);
    const TreeTimes& tree = measured.toolTree;
    std::printf("  %zu files of 1 to 64 KiB in %zu folders, -e: named in one run %.2f s, -r %.2f s\n",
                tree.files, tree.folders, tree.named, tree.walked);
    std::printf("  %-30s %9.3f (target 0.95)\n", "tool_tree_ratio", tree.ratio());
}

void printKeyDerivation(const Measurements& measured)
{
    std::printf("\nKey derivation, per file\n");
    // The round counts in these labels are fixed text; only the run counts come from the
    // constants.
    std::printf("  %-44s %9.2f ms  (median of %d)\n", "version 2: stretch, 8192 SHA-256 rounds",
                measured.kdfMs, stretchRuns);
    std::printf("  %-44s %9.2f ms  (median of %d)\n\n", "version 3: PBKDF2-HMAC-SHA512, 300000 rounds",
                measured.kdf3Ms, pbkdf2Runs);
}

void printPeakMemory(const char* what, const PeakMemory& peak, std::size_t largeMiB)
{
    std::printf("Peak resident memory of %s, each in its own process\n", what);
    std::printf("  encrypt  1 MiB: %ld KiB   %zu MiB: %ld KiB\n", peak.encryptSmall, largeMiB,
                peak.encryptLarge);
    std::printf("  decrypt  1 MiB: %ld KiB   %zu MiB: %ld KiB\n", peak.decryptSmall, largeMiB,
                peak.decryptLarge);
    // growth is the larger of the encryption and decryption increases, so one number covers both
    // directions.
    std::printf("  growth from 1 MiB to %zu MiB: %ld KiB\n\n", largeMiB, peak.growth());
}

}  // namespace

void printHeader(const Options& options)
{
    // version and cipherPath are copied into std::string so that %s gets a string that ends in a
    // null byte.
    std::printf("tandemvale-bench: Vendrillon %s, %zu MiB per run, best of %d runs, MB = 10^6 bytes\n",
                std::string(vendrillon::version).c_str(), options.throughputMiB, options.repeats);
    std::printf("cipher path: %s\n\n", std::string(vendrillon::cipherPath()).c_str());
}

// The sections print in this order, and both peak-memory sections use the same large size as their
// run.
void printReport(const Measurements& measured, const Options& options)
{
    const Throughput& t = measured.throughput;
    const Limits limits(t);
    printRawRates(t, limits);
    printChains(t, limits);
    printEngine(t, limits);
    printTool(measured, limits, options);
    printKeyDerivation(measured);
    printPeakMemory("encryptFile/decryptFile", measured.enginePeak, options.memoryMiB);
    printPeakMemory("tandemvale-cli", measured.toolPeak, options.memoryMiB);
}

void printMachineLine(const Measurements& measured)
{
    const Throughput& t = measured.throughput;
    // The limits are rebuilt here from the same figures, so this line can be printed without
    // printReport.
    const Limits limits(t);
    // Unlike the report, the file ratios here are divided by the plain sequential limit, while
    // file_path_ratio and file_path_decrypt_ratio use the chain-plus-copies limit.
    std::printf(
        "encrypt_ratio=%.3f decrypt_ratio=%.3f encrypt_file_ratio=%.3f decrypt_file_ratio=%.3f "
        "encrypt_mbps=%.1f decrypt_mbps=%.1f kdf_ms=%.2f kdf3_ms=%.2f rss_growth_kib=%ld "
        "stitched_encrypt_ratio=%.3f stitched_decrypt_ratio=%.3f "
        "tool_encrypt_ratio=%.3f tool_decrypt_ratio=%.3f tool_encrypt_durable_ratio=%.3f "
        "tool_decrypt_durable_ratio=%.3f tool_rss_growth_kib=%ld tool_batch_ratio=%.3f "
        "file_path_ratio=%.3f file_path_decrypt_ratio=%.3f tool_rekey_ratio=%.3f tool_tree_ratio=%.3f\n",
        t.encryptLent.best / limits.encrypt, t.decryptLent.best / limits.decrypt,
        t.encryptFiles.best / limits.encrypt, t.decryptFiles.best / limits.decrypt, t.encryptLent.best,
        t.decryptLent.best, measured.kdfMs, measured.kdf3Ms, measured.enginePeak.growth(),
        limits.stitchedEncryptRatio, limits.stitchedDecryptRatio, t.toolEncrypt.best / limits.encryptCompute,
        t.toolDecrypt.best / limits.decryptCompute, t.toolEncryptDurable.best / limits.encryptDurable,
        t.toolDecryptDurable.best / limits.decryptDurable, measured.toolPeak.growth(),
        measured.toolBatch.ratio(), filePathRatios(t).encrypt, filePathRatios(t).decrypt,
        t.toolRekey.best / rekeyLimit(limits), measured.toolTree.ratio());
}

}  // namespace tandemvale::bench
