// libFuzzer target for the readers. Two kinds of input, chosen by the first
// byte:
//  - raw: the rest is handed to a reader as a file; it must end in success
//    or a CipherError, never a crash, hang or sanitizer report;
//  - damaged: the rest is a plaintext that is encrypted with fixed draws,
//    then one byte of the file is changed and its end cut, as the control
//    bytes say. A success must then give back exactly the plaintext, unless
//    the change hit version 2's final-size byte, which no code covers.
// Bit 1-2 of the first byte pick the chunk size, bit 3 makes the caller
// claim more bytes than the input holds (which must never succeed). Bit 4
// picks the any-version reader (and, for damaged input, the version 3
// writer with one iteration) instead of version 2's; its outcome must then
// be the same, down to the bytes written, without the length (as from a
// pipe), and verifying must end as decrypting does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FixedDraws.h"
#include "Vendrillon/vendrillon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* password = "fuzz";
constexpr std::size_t chunkSizes[] = {16, 48, 4096, vendrillon::bufferSize};

struct Result {
    bool succeeded;
    std::string error;
    Bytes plaintext;
    bool operator==(const Result& other) const
    {
        return succeeded == other.succeeded && error == other.error && plaintext == other.plaintext;
    }
};

enum class Reader { version2, anyVersion, verifyAnyVersion };

Result read(Reader reader, const Bytes& file, std::size_t chunkSize, std::uint64_t length)
{
    vendrillon::MemorySource source(file);
    vendrillon::MemorySink sink;
    try {
        switch (reader) {
        case Reader::version2:
            vendrillon::decryptStream(source, sink, password, chunkSize, length);
            break;
        case Reader::anyVersion:
            vendrillon::decryptAnyVersion(source, sink, password, chunkSize, length);
            break;
        case Reader::verifyAnyVersion:
            vendrillon::verifyAnyVersion(source, password, chunkSize, length);
            break;
        }
    } catch (const vendrillon::CipherError& error) {
        return {false, error.what(), sink.bytes()};
    }
    return {true, {}, sink.bytes()};
}

Result decrypt(const Bytes& file, std::size_t chunkSize, bool claimMore, bool anyVersion)
{
    const std::uint64_t length = file.size() + (claimMore ? 100 : 0);
    if (!anyVersion)
        return read(Reader::version2, file, chunkSize, length);
    const Result result = read(Reader::anyVersion, file, chunkSize, length);
    if (claimMore)
        return result;
    if (!(read(Reader::anyVersion, file, chunkSize, vendrillon::unknownLength) == result))
        std::abort();
    const Result verified = read(Reader::verifyAnyVersion, file, chunkSize, file.size());
    if (verified.succeeded != result.succeeded || verified.error != result.error
        || !verified.plaintext.empty())
        std::abort();
    return result;
}

Bytes encrypt(const Bytes& plain, std::size_t chunkSize, bool version3)
{
    return encryptWithFixedDraws(plain, password, chunkSize, version3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const std::size_t chunkSize = chunkSizes[(control >> 1) & 3];
    const bool claimMore = (control & 8) != 0;
    const bool anyVersion = (control & 16) != 0;

    if ((control & 1) == 0) {
        const Result result = decrypt(Bytes(data + 1, data + size), chunkSize, claimMore, anyVersion);
        if (result.succeeded && claimMore)
            std::abort();
        return 0;
    }

    // Damaged mode: position (2 bytes), XOR mask, cut, then the plaintext.
    if (size < 5)
        return 0;
    const Bytes plain(data + 5, data + size);
    Bytes file = encrypt(plain, chunkSize, anyVersion);
    const std::size_t changedAt = (std::size_t{data[1]} << 8 | data[2]) % file.size();
    const std::size_t finalSizeAt = file.size() - 33;
    file[changedAt] ^= data[3];
    file.resize(file.size() - std::min<std::size_t>(data[4], file.size()));

    const Result result = decrypt(file, chunkSize, claimMore, anyVersion);
    if (!result.succeeded)
        return 0;
    if (claimMore)
        std::abort();
    const bool finalSizeChanged = !anyVersion && data[3] != 0 && changedAt == finalSizeAt;
    if (!finalSizeChanged && result.plaintext != plain)
        std::abort();
    return 0;
}
