// The password-to-key derivation of the AES Crypt v2 format. Internal to the
// crypto module: the engine's package header does not export it.
#pragma once

#include <array>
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

// Validates the password as both stream operations require: well-formed
// UTF-8 and at most maxPassLen code points. Throws CipherError.
EncodedPassword acceptPassword(std::string_view passw);

}  // namespace vendrillon::crypto
