// The password-to-key derivations of the AES Crypt format: stretch for
// versions 0 to 2, PBKDF2 for version 3. Internal to the crypto module: the
// engine's package header does not export them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/password.h"

namespace vendrillon::crypto {

using OuterIv = std::array<std::uint8_t, aesIvSize>;
using PasswordKey = Secret<aesKeySize>;

// 8192 rounds of SHA-256 over (digest || UTF-16LE password), starting from the
// outer IV padded with zeros to 32 bytes.
PasswordKey stretch(const EncodedPassword& passw, const OuterIv& iv1);

// The same from UTF-8 text; throws CipherError if it is not valid UTF-8.
PasswordKey stretch(std::string_view passw, const OuterIv& iv1);

// PBKDF2-HMAC-SHA512 over the password's UTF-8 bytes with the outer IV as
// salt: version 3's derivation. The count is the caller's to check.
PasswordKey pbkdf2(std::string_view utf8Password, const OuterIv& salt, std::uint32_t iterations);

// Validates the password as both stream operations require: well-formed
// UTF-8 and at most maxPassLen code points. Throws CipherError.
EncodedPassword acceptPassword(std::string_view passw);

}  // namespace vendrillon::crypto
