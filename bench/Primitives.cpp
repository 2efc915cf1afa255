/*
 * Times the building blocks the engine is compared against: AES-256-CBC and HMAC-SHA256 over 64
 * KiB blocks, the sealing and opening chains over a buffer in RAM, and the two key derivations.
 * Each run makes one whole pass over `total` bytes, so a caller can time it as one unit.
 */
#include "Primitives.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "Bench.h"
#include "Timing.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::bench {

using namespace vendrillon;

// The input is one fixed byte throughout and the output is reused on every pass, so only the
// cipher's work is timed.
RawCipher::RawCipher(bool encrypt)
    : in_(blockSize, 0x5C)
    , out_(blockSize)
    , cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr))
    , context_(EVP_CIPHER_CTX_new())
{
    const std::uint8_t key[32] = {1}, iv[16] = {2};
    // Padding is off, and 64 KiB is a whole number of AES blocks, so each update turns exactly
    // blockSize bytes in and out with nothing left over.
    if (!cipher_ || !context_
        || EVP_CipherInit_ex2(context_.get(), cipher_.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1)
        throw std::runtime_error("AES-256-CBC set-up failed");
}

void RawCipher::run(std::size_t total)
{
    // Whole blocks only, so `total` is rounded up: 256 MiB makes 4096 updates.
    for (std::size_t done = 0; done < total; done += blockSize) {
        int length = 0;
        EVP_CipherUpdate(context_.get(), out_.data(), &length, in_.data(), static_cast<int>(blockSize));
    }
}

void rawHmac(std::size_t total)
{
    // Static, so the block is built once and later calls time only the MAC.
    static const std::vector<std::uint8_t> in(blockSize, 0x5C);
    const std::uint8_t key[32] = {3};
    crypto::HmacSha256 mac(key, sizeof key);
    for (std::size_t done = 0; done < total; done += blockSize)
        mac.update(in.data(), blockSize);
    // The finish is timed too, as it would be for a real file.
    mac.finish();
}

void runChain(crypto::CipherPath path, bool sealing, const std::vector<std::uint8_t>& in)
{
    const std::uint8_t key[32] = {4}, iv[16] = {5};
    std::unique_ptr<crypto::MacChain> chain;
    if (sealing)
        chain = std::make_unique<crypto::SealingChain>(key, iv, path);
    else
        chain = std::make_unique<crypto::OpeningChain>(key, iv, path);
    std::vector<std::uint8_t> out(blockSize + 16);
    // The last piece is cut to what is left, so a buffer that is not a multiple of 64 KiB still
    // runs to its exact end.
    for (std::size_t at = 0; at < in.size(); at += blockSize)
        chain->update(in.data() + at, std::min(blockSize, in.size() - at), out.data());
    chain->finish();
}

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

}  // namespace tandemvale::bench
