#include "Throughput.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Primitives.h"
#include "Sources.h"
#include "ToolRuns.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::bench {

using namespace vendrillon;
namespace fs = std::filesystem;

Throughput measureThroughput(const Options& options, const testsupport::ScratchFolder& scratch)
{
    const std::size_t total = options.throughputMiB * MiB;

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
    const std::string plainFile = scratch / "plain", encryptedFile = scratch / "plain.aes",
                      outputFile = scratch / "output";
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
    const testsupport::ScratchFolder fastScratch(fastFolder(options.folder), "tandemvale-bench");
    const ToolFiles fastFiles = writeToolFiles(fastScratch, plain, encrypted);
    const ToolFiles diskFiles = writeToolFiles(scratch, plain, encrypted);
    const std::string durableFile = scratch / "durable";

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
    t.toolRekey = toolRekeyFigure(tool, fastFiles);
    t.toolEncryptDurable = toolFigure(tool, "-e", diskFiles);
    t.toolDecryptDurable = toolFigure(tool, "-d", diskFiles);
    t.durableWrite = {[&] { writeDurably(durableFile, encrypted); }, [&] { fs::remove(durableFile); }};
    t.evpSeal.run = [&] { runChain(crypto::CipherPath::evp, true, plain); };
    t.evpOpen.run = [&] { runChain(crypto::CipherPath::evp, false, plain); };
    std::vector<Figure*> figures = {
        &t.aesEncrypt,         &t.aesDecrypt,   &t.hmac,          &t.evpSeal,       &t.evpOpen,
        &t.encryptLent,        &t.decryptLent,  &t.encryptCopied, &t.decryptCopied, &t.encryptFiles,
        &t.decryptFiles,       &t.copyFiles,    &t.toolEncrypt,   &t.toolDecrypt,   &t.toolEncryptDurable,
        &t.toolDecryptDurable, &t.durableWrite, &t.toolRekey};
    t.stitched = crypto::stitchedAvailable();
    if (t.stitched) {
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
    // The runs refer to this function's buffers and files, gone once it returns.
    for (Figure* figure : figures) {
        figure->run = nullptr;
        figure->prepare = nullptr;
    }
    return t;
}

}  // namespace tandemvale::bench
