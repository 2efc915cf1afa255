// The chains' two paths behind one class: the stitched kernel where the
// build has it and the CPU its instructions, else OpenSSL's cipher and MAC
// fed a cache-sized step at a time. The path is chosen once, when a chain is
// made, so no stream changes path half-way; cipherPath() reports the choice.
#include "Vendrillon/crypto/chains.h"

#include <algorithm>
#include <atomic>

#include "Vendrillon/vendrillon.h"
#ifdef VENDRILLON_STITCHED
#include "Vendrillon/stitched/chain.h"
#else
// Left out of this build: never made, but the owner needs a complete type.
namespace vendrillon::stitched {
class Chain { };
}  // namespace vendrillon::stitched
#endif

namespace vendrillon::crypto {
namespace {

std::atomic<bool> evpForced{false};

}  // namespace

bool stitchedAvailable() noexcept
{
#ifdef VENDRILLON_STITCHED
    return stitched::supported();
#else
    return false;
#endif
}

CipherPath defaultCipherPath() noexcept
{
    return stitchedAvailable() && !evpForced.load() ? CipherPath::stitched : CipherPath::evp;
}

void forceEvpPath(bool force) noexcept
{
    evpForced.store(force);
}

struct MacChain::Evp {
    Evp(Direction direction, const std::uint8_t* key, const std::uint8_t* iv)
        : cipher(direction, key, iv)
        , mac(key, aesKeySize)
    { }
    AesCbc cipher;
    HmacSha256 mac;
};

MacChain::MacChain(Direction direction, const std::uint8_t* key, const std::uint8_t* iv, CipherPath path)
    : direction_(direction)
{
    if (path == CipherPath::evp) {
        evp_ = std::make_unique<Evp>(direction, key, iv);
        return;
    }
#ifdef VENDRILLON_STITCHED
    if (stitched::supported()) {
        const auto kernelDirection =
            direction == Direction::encrypt ? stitched::Direction::encrypt : stitched::Direction::decrypt;
        stitched_ = std::make_unique<stitched::Chain>(kernelDirection, key, iv);
        return;
    }
#endif
    libraryFailure("no stitched kernel on this machine");
}

MacChain::~MacChain() = default;

AesCbc* MacChain::evpCipher() noexcept
{
    return evp_ ? &evp_->cipher : nullptr;
}

HmacSha256* MacChain::evpMac() noexcept
{
    return evp_ ? &evp_->mac : nullptr;
}

std::size_t MacChain::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
#ifdef VENDRILLON_STITCHED
    if (stitched_)
        return stitched_->update(in, n, out);
#endif
    return updateEvp(in, n, out);
}

// The cipher and the MAC read the same bytes; handing both a cache-sized
// step at a time lets the second read come from the first-level cache.
std::size_t MacChain::updateEvp(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    std::size_t written = 0;
    for (std::size_t at = 0; at < n; at += cacheStep) {
        const std::size_t step = std::min(cacheStep, n - at);
        if (direction_ == Direction::encrypt) {
            const std::size_t produced = evp_->cipher.update(in + at, step, out + written);
            evp_->mac.update(out + written, produced);
            written += produced;
        } else {
            evp_->mac.update(in + at, step);
            written += evp_->cipher.update(in + at, step, out + written);
        }
    }
    return written;
}

void MacChain::finish()
{
#ifdef VENDRILLON_STITCHED
    if (stitched_) {
        if (!stitched_->finish(tag_.data()))
            libraryFailure("AES-256-CBC end");
        return;
    }
#endif
    evp_->cipher.finish();
    tag_ = evp_->mac.finish();
}

}  // namespace vendrillon::crypto

namespace vendrillon {

std::string_view cipherPath()
{
    return crypto::defaultCipherPath() == crypto::CipherPath::stitched ? "stitched AES-NI+SHA-NI"
                                                                       : "OpenSSL EVP";
}

}  // namespace vendrillon
