// libFuzzer target: whatever the plaintext and the chunk size, encrypting and
// then decrypting gives back exactly the plaintext. The first byte picks the
// chunk size, (byte + 1) * 16, from 16 to 4096 bytes; the rest is the
// plaintext.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FixedDraws.h"
#include "Vendrillon/Vendrillon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* password = "fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t chunkSize = (std::size_t{data[0]} + 1) * vendrillon::AESBlockSize;
    const Bytes plain(data + 1, data + size);

    vendrillon::MemorySource source(plain);
    vendrillon::MemorySink encrypted;
    FixedDraws draws;
    vendrillon::encryptStream(source, encrypted, password, chunkSize, draws);
    const std::size_t blocks = (plain.size() + 15) / 16;
    if (encrypted.bytes().size() != 303 + 16 * blocks)
        std::abort();

    vendrillon::MemorySource file(encrypted.bytes());
    vendrillon::MemorySink decrypted;
    vendrillon::decryptStream(file, decrypted, password, chunkSize, encrypted.bytes().size());
    if (decrypted.bytes() != plain)
        std::abort();
    return 0;
}
