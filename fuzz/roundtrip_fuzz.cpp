// libFuzzer target: whatever the plaintext and the chunk size, encrypting and
// then decrypting gives back exactly the plaintext, in version 2 and in
// version 3, with the file's length and without it (as from a pipe). The
// first byte picks the chunk size, (byte + 1) * 16, from 16 to 4096 bytes;
// the rest is the plaintext.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FixedDraws.h"
#include "Vendrillon/vendrillon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* password = "fuzz";

Bytes encrypt(const Bytes& plain, std::size_t chunkSize, bool version3)
{
    return encryptWithFixedDraws(plain, password, chunkSize, version3);
}

Bytes decryptAny(const Bytes& file, std::size_t chunkSize, std::uint64_t length, unsigned expectedVersion)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    if (vendrillon::decryptAnyVersion(source, sink, password, chunkSize, length) != expectedVersion)
        std::abort();
    return sink.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t chunkSize = (std::size_t{data[0]} + 1) * vendrillon::AESBlockSize;
    const Bytes plain(data + 1, data + size);
    const std::size_t blocks = (plain.size() + 15) / 16;

    const Bytes version2 = encrypt(plain, chunkSize, false);
    if (version2.size() != 303 + 16 * blocks)
        std::abort();
    vendrillon::MemorySource file(version2);
    vendrillon::MemorySink decrypted;
    vendrillon::decryptStream(file, decrypted, password, chunkSize, version2.size());
    if (decrypted.bytes() != plain || decryptAny(version2, chunkSize, vendrillon::unknownLength, 2) != plain)
        std::abort();

    // PKCS#7 pads every plaintext, a whole block for whole blocks.
    const Bytes version3 = encrypt(plain, chunkSize, true);
    if (version3.size() != 176 + 16 * (plain.size() / 16 + 1))
        std::abort();
    if (decryptAny(version3, chunkSize, version3.size(), 3) != plain
        || decryptAny(version3, chunkSize, vendrillon::unknownLength, 3) != plain)
        std::abort();
    return 0;
}
