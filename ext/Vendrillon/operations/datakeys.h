// The data IV and data key of a file, proven and unsealed from its key block
// by the password key: what every reader of the format (decryption,
// verification, salvage) starts from once the header is read.
#pragma once

#include <cstdint>

#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/format/format.h"
#include "Vendrillon/io/readahead.h"

namespace vendrillon::operations {

// The data IV followed by the data key.
class DataKeys {
public:
    const std::uint8_t* iv() const { return ivAndKey_.data(); }
    const std::uint8_t* key() const { return ivAndKey_.data() + crypto::aesIvSize; }
    std::uint8_t* data() { return ivAndKey_.data(); }

private:
    crypto::Secret<format::keyBlockSize> ivAndKey_;
};

// Proves the password on the key block and opens it; throws CipherError
// (wrong password) when its HMAC fails. Version 0 has none: the password key
// and the outer IV encrypt the data themselves.
DataKeys unsealDataKeys(io::ReadAhead& in, const format::Header& header,
                        const crypto::PasswordKey& passwordKey);

}  // namespace vendrillon::operations
