// Writes the seed corpus of the fuzz targets into fuzz/corpus (give the
// folder as the only argument). Built only in fuzzing builds: the files carry
// that build's weak key derivation, so the fuzzer's own decryptions accept
// them and it starts from inputs that get past the password check.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Control bytes of the decrypt target: raw input, chunk size 16 or 48, for
// the version 2 reader or the any-version reader.
constexpr std::uint8_t rawChunk16 = 0x00;
constexpr std::uint8_t rawChunk48 = 0x02;
constexpr std::uint8_t anyVersion = 0x10;
// Where this program's files put their extensions, and where the end mark
// (00 00) after them begins.
constexpr std::size_t extensionsStart = 5;
constexpr std::size_t extensionsEnd = 172;

Bytes counting(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

Bytes encrypt(const Bytes& plain)
{
    return encryptWithFixedDraws(plain, "fuzz", 16, false);
}

// One iteration: the count is in the file, and the fuzzing build derives
// counts up to its cap exactly.
Bytes encryptVersion3(const Bytes& plain)
{
    return encryptWithFixedDraws(plain, "fuzz", 16, true);
}

using fuzzfiles::asVersion1;
using fuzzfiles::encryptVersion0;

// The same file with other extensions: `extensions` (each with its length
// field) in place of this program's two.
Bytes withExtensions(const Bytes& file, const Bytes& extensions)
{
    Bytes changed(file.begin(), file.begin() + extensionsStart);
    changed.insert(changed.end(), extensions.begin(), extensions.end());
    changed.insert(changed.end(), file.begin() + extensionsEnd, file.end());
    return changed;
}

Bytes extension(const std::string& content)
{
    Bytes bytes{static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size())};
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A seed that does not decrypt would only ever teach the fuzzer the password
// check: refuse to write one.
Bytes checkedSeed(std::uint8_t control, const Bytes& file)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    const std::size_t chunkSize = (control & rawChunk48) != 0 ? 48 : 16;
    if ((control & anyVersion) != 0)
        vendrillon::decryptAnyVersion(source, sink, "fuzz", chunkSize, file.size());
    else
        vendrillon::decryptStream(source, sink, "fuzz", chunkSize, file.size());
    return concat({{control}, file});
}

void write(const fs::path& file, const Bytes& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vendrillon-fuzz-seeds CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path decrypt = fs::path(argv[1]) / "decrypt";
    const fs::path roundtrip = fs::path(argv[1]) / "roundtrip";
    fs::create_directories(decrypt);
    fs::create_directories(roundtrip);

    const Bytes sentence = counting(43);
    write(decrypt / "empty.aes", checkedSeed(rawChunk16, encrypt({})));
    write(decrypt / "one-block.aes", checkedSeed(rawChunk16, encrypt(counting(16))));
    write(decrypt / "several-chunks.aes", checkedSeed(rawChunk48, encrypt(counting(300))));
    write(decrypt / "no-extensions.aes", checkedSeed(rawChunk16, withExtensions(encrypt(sentence), {})));
    write(
        decrypt / "several-extensions.aes",
        checkedSeed(rawChunk16, withExtensions(encrypt(sentence),
                                               concat({extension(std::string("CREATED_BY\0other", 16)),
                                                       extension("x"), extension(std::string(40, '\0'))}))));
    write(decrypt / "minimal-136.aes", checkedSeed(rawChunk16, withExtensions(encrypt({}), {})));
    // Damaged mode: change byte 300 with mask 0x01, cut nothing.
    write(decrypt / "damaged.bin", concat({{0x01, 0x01, 0x2c, 0x01, 0x00}, sentence}));

    // The any-version reader, on every version.
    write(decrypt / "v3-empty.aes", checkedSeed(anyVersion | rawChunk16, encryptVersion3({})));
    write(decrypt / "v3-sentence.aes", checkedSeed(anyVersion | rawChunk16, encryptVersion3(sentence)));
    write(decrypt / "v3-several-chunks.aes",
          checkedSeed(anyVersion | rawChunk48, encryptVersion3(counting(300))));
    write(decrypt / "v2-sentence.aes", checkedSeed(anyVersion | rawChunk16, encrypt(sentence)));
    write(decrypt / "v1-sentence.aes", checkedSeed(anyVersion | rawChunk16, asVersion1(encrypt(sentence))));
    write(decrypt / "v0-empty.aes", checkedSeed(anyVersion | rawChunk16, encryptVersion0({})));
    write(decrypt / "v0-sentence.aes", checkedSeed(anyVersion | rawChunk48, encryptVersion0(sentence)));
    // Damaged version 3: change byte 100 (in the key block) with mask 0x80.
    write(decrypt / "v3-damaged.bin", concat({{anyVersion | 0x01, 0x00, 0x64, 0x80, 0x00}, sentence}));

    // Salvage: the first byte raw (0) or made (1, version in bits 1-2), the
    // second the chunk size (0: 16 bytes, 1: 32, 3: 64, FF: the default).
    const fs::path salvage = fs::path(argv[1]) / "salvage";
    fs::create_directories(salvage);
    const Bytes files[] = {encryptVersion0(sentence), asVersion1(encrypt(sentence)), encrypt(sentence),
                           encryptVersion3(sentence)};
    const std::uint8_t chunkChoices[] = {0x00, 0x01, 0x03, 0xFF};
    for (std::uint8_t v = 0; v < 4; ++v) {
        const std::string name = "v" + std::to_string(v);
        const Bytes& file = files[v];
        write(salvage / (name + ".aes"), concat({{0x00, chunkChoices[v]}, file}));
        write(salvage / (name + "-cut.aes"), concat({{0x00, 0x00}, Bytes(file.begin(), file.end() - 20)}));
        // Made: change byte 0x0130 with mask 0x04 and cut 40 bytes; only cut; only changed.
        const std::uint8_t made = static_cast<std::uint8_t>(1 | v << 1);
        write(salvage / (name + "-damaged-cut.bin"),
              concat({{made, 0x00, 0x01, 0x30, 0x04, 40}, counting(100)}));
        write(salvage / (name + "-cut.bin"), concat({{made, 0x01, 0x00, 0x00, 0x00, 7}, counting(100)}));
        write(salvage / (name + "-damaged.bin"), concat({{made, 0xFF, 0x01, 0x10, 0x80, 0}, counting(100)}));
    }

    // Inspection: the files themselves, and one with several extensions.
    const fs::path headers = fs::path(argv[1]) / "header";
    fs::create_directories(headers);
    for (std::uint8_t v = 0; v < 4; ++v)
        write(headers / ("v" + std::to_string(v) + ".aes"), files[v]);
    write(headers / "several-extensions.aes",
          withExtensions(encrypt(sentence), concat({extension(std::string("CREATED_BY\0other", 16)),
                                                    extension("x"), extension(std::string(40, '\0'))})));

    // Re-encryption: the first byte picks version 3 as the target (bit 0)
    // and made input (bit 1, version in bits 2-3).
    const fs::path rekey = fs::path(argv[1]) / "rekey";
    fs::create_directories(rekey);
    for (std::uint8_t v = 0; v < 4; ++v) {
        const std::string name = "v" + std::to_string(v);
        write(rekey / (name + ".aes"), concat({{static_cast<std::uint8_t>(v & 1)}, files[v]}));
        write(rekey / (name + "-damaged.bin"),
              concat({{static_cast<std::uint8_t>(2 | v << 2), 0x01, 0x10, 0x08, 0x00}, counting(60)}));
        write(rekey / (name + "-made.bin"),
              concat({{static_cast<std::uint8_t>(3 | v << 2), 0, 0, 0, 0}, sentence}));
    }

    write(roundtrip / "empty.bin", {0x00});
    write(roundtrip / "one-block.bin", concat({{0x00}, counting(16)}));
    write(roundtrip / "several-chunks.bin", concat({{0x02}, counting(100)}));
    write(roundtrip / "large-chunk.bin", concat({{0xff}, counting(5000)}));
    return 0;
}
