// The operating system's random source, through OpenSSL's generator: where
// every outer IV, data IV and data key comes from unless a test hands in
// draws of its own.
#include "Vendrillon/random.h"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"

namespace vendrillon {
namespace {

// OpenSSL's generator, seeded and reseeded from the operating system.
class SystemRandom final : public RandomSource {
public:
    void fill(std::uint8_t* out, std::size_t n) override
    {
        while (n > 0) {
            const int piece = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
            if (RAND_bytes(out, piece) != 1)
                throw CipherError(CipherError::Kind::libraryFailure, messages::randomSourceFailed);
            out += piece;
            n -= static_cast<std::size_t>(piece);
        }
    }
};

}  // namespace

RandomSource& systemRandom()
{
    static SystemRandom random;
    return random;
}

}  // namespace vendrillon
