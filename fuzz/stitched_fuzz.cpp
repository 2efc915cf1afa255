// libFuzzer target, differential: the stitched AES-NI + SHA-NI kernel and
// OpenSSL's cipher and MAC must agree on every byte written, on how many
// bytes each call writes, on the tag and on failing at the end. Input: a
// 32-byte key, a 16-byte IV, one byte for the piece size of the calls (0 for
// one call), then the data, sealed and opened on both paths. On a CPU
// without the instructions there is nothing to compare.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/errors.h"

namespace {

using namespace vendrillon;
using crypto::CipherPath;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t keySize = crypto::aesKeySize;
constexpr std::size_t ivSize = crypto::aesIvSize;

struct Result {
    Bytes out;
    std::vector<std::size_t> writtenPerCall;
    Bytes tag;
    std::string error;
    bool operator==(const Result& other) const
    {
        return out == other.out && writtenPerCall == other.writtenPerCall && tag == other.tag
               && error == other.error;
    }
};

template <typename Chain>
Result run(CipherPath path, const std::uint8_t* key, const std::uint8_t* iv, const Bytes& in,
           std::size_t piece)
{
    Chain chain(key, iv, path);
    Result result;
    result.out.resize(in.size() + 16);
    std::size_t at = 0, written = 0;
    do {
        const std::size_t n = piece == 0 ? in.size() : std::min(piece, in.size() - at);
        const std::size_t produced = chain.update(in.data() + at, n, result.out.data() + written);
        result.writtenPerCall.push_back(produced);
        at += n;
        written += produced;
    } while (at < in.size());
    result.out.resize(written);
    try {
        chain.finish();
        result.tag.assign(chain.tag().bytes().begin(), chain.tag().bytes().end());
    } catch (const CipherError& error) {
        result.error = error.what();
    }
    return result;
}

template <typename Chain>
void compare(const std::uint8_t* key, const std::uint8_t* iv, const Bytes& in, std::size_t piece)
{
    if (!(run<Chain>(CipherPath::stitched, key, iv, in, piece)
          == run<Chain>(CipherPath::evp, key, iv, in, piece)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!crypto::stitchedAvailable() || size < keySize + ivSize + 1)
        return 0;
    const std::uint8_t* const key = data;
    const std::uint8_t* const iv = data + keySize;
    const std::size_t piece = data[keySize + ivSize];
    const Bytes in(data + keySize + ivSize + 1, data + size);
    compare<crypto::SealingChain>(key, iv, in, piece);
    compare<crypto::OpeningChain>(key, iv, in, piece);
    return 0;
}
