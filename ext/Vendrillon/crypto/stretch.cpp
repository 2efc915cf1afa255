// The key derivations: stretch's rounds of SHA-256 over one buffer, PBKDF2
// through OpenSSL, and the check of a password both directions share.
// Fuzzing builds weaken both derivations, and only they do.
#include "Vendrillon/crypto/stretch.h"

#include <algorithm>

#include "Vendrillon/vendrillon.h"
#include "Vendrillon/messages.h"

namespace vendrillon::crypto {
namespace {

#ifdef VENDRILLON_FUZZING_STRETCH_ROUNDS
// Fuzzing builds only (see the engine's CMakeLists): the full derivation would
// spend nearly all of the fuzzer's time hashing instead of parsing. Files of
// such a build cannot be read by any other AES Crypt program.
constexpr int stretchRounds = VENDRILLON_FUZZING_STRETCH_ROUNDS;
#else
constexpr int stretchRounds = 8192;
#endif

#ifdef VENDRILLON_FUZZING_PBKDF2_ITERATIONS
// The same for version 3, whose count comes from the file: the fuzzer would
// otherwise write counts in the millions. Counts up to this one stay exact,
// so seeds made with them are valid in any build.
constexpr std::uint32_t mostPbkdf2Iterations = VENDRILLON_FUZZING_PBKDF2_ITERATIONS;
#else
constexpr std::uint32_t mostPbkdf2Iterations = maxIterations;
#endif

}  // namespace

PasswordKey pbkdf2(std::string_view utf8Password, const OuterIv& salt, std::uint32_t iterations)
{
    PasswordKey key;
    pbkdf2HmacSha512(reinterpret_cast<const std::uint8_t*>(utf8Password.data()), utf8Password.size(),
                     salt.data(), salt.size(), std::min(iterations, mostPbkdf2Iterations), key.data(),
                     key.size());
    return key;
}

PasswordKey stretch(const EncodedPassword& passw, const OuterIv& iv1)
{
    // One buffer holds the running digest followed by the password, so every
    // round is a single hash over it, written back over its own first bytes.
    const auto& password = passw.utf16le();
    SecretBuffer round(sha256Size + password.size());
    std::copy(iv1.begin(), iv1.end(), round.data());
    std::copy(password.begin(), password.end(), round.data() + sha256Size);
    Sha256 sha;
    for (int i = 0; i < stretchRounds; ++i)
        sha.digest(round.data(), round.size(), round.data());
    PasswordKey key;
    std::copy(round.data(), round.data() + key.size(), key.data());
    return key;
}

PasswordKey stretch(std::string_view passw, const OuterIv& iv1)
{
    return stretch(EncodedPassword(passw), iv1);
}

EncodedPassword acceptPassword(std::string_view passw)
{
    EncodedPassword password(passw);
    if (password.codePoints() > maxPassLen)
        throw CipherError(CipherError::Kind::badArgument, messages::passwordTooLong);
    return password;
}

}  // namespace vendrillon::crypto
