// libFuzzer target for decryptStream. Two kinds of input, chosen by the first
// byte:
//  - raw: the rest is handed to the decryptor as a file; it must end in
//    success or a CipherError, never a crash, hang or sanitizer report;
//  - damaged: the rest is a plaintext that is encrypted with fixed draws,
//    then one byte of the file is changed and its end cut, as the control
//    bytes say. A success must then give back exactly the plaintext, unless
//    the change hit the final-size byte, which no code covers.
// Bit 1-2 of the first byte pick the chunk size, bit 3 makes the caller
// claim more bytes than the input holds (which must never succeed).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FixedDraws.h"
#include "Vendrillon/Vendrillon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* password = "fuzz";
constexpr std::size_t chunkSizes[] = {16, 48, 4096, vendrillon::bufferSize};

struct Result {
    bool succeeded;
    Bytes plaintext;
};

Result decrypt(const Bytes& file, std::size_t chunkSize, bool claimMore)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    try {
        vendrillon::decryptStream(source, sink, password, chunkSize, file.size() + (claimMore ? 100 : 0));
    } catch (const vendrillon::CipherError&) {
        return {false, {}};
    }
    return {true, sink.bytes()};
}

Bytes encrypt(const Bytes& plain, std::size_t chunkSize)
{
    vendrillon::MemorySource source(plain);
    vendrillon::MemorySink sink;
    FixedDraws draws;
    vendrillon::encryptStream(source, sink, password, chunkSize, draws);
    return sink.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const std::size_t chunkSize = chunkSizes[(control >> 1) & 3];
    const bool claimMore = (control & 8) != 0;

    if ((control & 1) == 0) {
        const Result result = decrypt(Bytes(data + 1, data + size), chunkSize, claimMore);
        if (result.succeeded && claimMore)
            std::abort();
        return 0;
    }

    // Damaged mode: position (2 bytes), XOR mask, cut, then the plaintext.
    if (size < 5)
        return 0;
    const Bytes plain(data + 5, data + size);
    Bytes file = encrypt(plain, chunkSize);
    const std::size_t changedAt = (std::size_t{data[1]} << 8 | data[2]) % file.size();
    const std::size_t finalSizeAt = file.size() - 33;
    file[changedAt] ^= data[3];
    file.resize(file.size() - std::min<std::size_t>(data[4], file.size()));

    const Result result = decrypt(file, chunkSize, claimMore);
    if (!result.succeeded)
        return 0;
    if (claimMore)
        std::abort();
    const bool finalSizeChanged = data[3] != 0 && changedAt == finalSizeAt;
    if (!finalSizeChanged && result.plaintext != plain)
        std::abort();
    return 0;
}
