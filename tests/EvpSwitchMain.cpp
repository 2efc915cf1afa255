// The test programs' entry point. With TANDEMVALE_FORCE_EVP=1 in the
// environment every test runs on the OpenSSL EVP path even where the stitched
// kernel could run; ctest registers each suite once on each path, so the
// fallback stays tested on machines that have the instructions.
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "Vendrillon/crypto/chains.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* forceEvp = std::getenv("TANDEMVALE_FORCE_EVP");
    if (forceEvp != nullptr && std::string_view(forceEvp) == "1")
        vendrillon::crypto::forceEvpPath(true);
    return RUN_ALL_TESTS();
}
