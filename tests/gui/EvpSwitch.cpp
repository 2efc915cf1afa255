// Qt Test owns main() in the window's test programs, so the switch that the
// engine's and the tool's tests read in their main is read here, before any
// test runs: with TANDEMVALE_FORCE_EVP=1 the window encrypts and decrypts on
// the OpenSSL EVP path even where the stitched kernel could run.
#include <cstdlib>
#include <string_view>

#include "Vendrillon/crypto/chains.h"

namespace {

[[maybe_unused]] const bool evpForced = [] {
    const char* forceEvp = std::getenv("TANDEMVALE_FORCE_EVP");
    const bool force = forceEvp != nullptr && std::string_view(forceEvp) == "1";
    if (force)
        vendrillon::crypto::forceEvpPath(true);
    return force;
}();

}  // namespace
