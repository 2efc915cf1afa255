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

#include "FixedDraws.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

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

// Version 1 is version 2 without the extension area.
Bytes asVersion1(const Bytes& version2)
{
    Bytes file{'A', 'E', 'S', 1, 0};
    file.insert(file.end(), version2.begin() + extensionsEnd + 2, version2.end());
    return file;
}

// Version 0 has no key block: the password key encrypts and authenticates
// the data itself, and byte 4 holds the length modulo 16.
Bytes encryptVersion0(const Bytes& plain)
{
    namespace crypto = vendrillon::crypto;
    crypto::OuterIv iv{};
    FixedDraws draws;
    draws.fill(iv.data(), iv.size());
    const crypto::PasswordKey key = crypto::stretch(std::string_view("fuzz"), iv);
    Bytes padded = plain;
    const std::size_t partial = plain.size() % 16;
    if (partial != 0)
        padded.insert(padded.end(), 16 - partial, static_cast<std::uint8_t>(16 - partial));
    Bytes ciphertext(padded.size());
    crypto::AesCbc cipher(crypto::Direction::encrypt, key.data(), iv.data());
    cipher.update(padded.data(), padded.size(), ciphertext.data());
    crypto::HmacSha256 mac(key.data(), key.size());
    mac.update(ciphertext.data(), ciphertext.size());
    const auto tag = mac.finish();
    Bytes file{'A', 'E', 'S', 0, static_cast<std::uint8_t>(partial)};
    file.insert(file.end(), iv.begin(), iv.end());
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    file.insert(file.end(), tag.bytes().begin(), tag.bytes().end());
    return file;
}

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

    write(roundtrip / "empty.bin", {0x00});
    write(roundtrip / "one-block.bin", concat({{0x00}, counting(16)}));
    write(roundtrip / "several-chunks.bin", concat({{0x02}, counting(100)}));
    write(roundtrip / "large-chunk.bin", concat({{0xff}, counting(5000)}));
    return 0;
}
