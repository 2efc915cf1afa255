// The OpenSSL calls behind the owners and primitives of openssl.h. Every
// failure of the library ends in libraryFailure, so no caller checks a
// return code of its own.
#include "Vendrillon/crypto/openssl.h"

#include <algorithm>
#include <string>

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"

namespace vendrillon::crypto {

// The message names the failing step, such as "HMAC end", so one exception type covers every
// library call.
void libraryFailure(const char* what)
{
    throw CipherError(CipherError::Kind::libraryFailure, messages::libraryFailed(what));
}

namespace {

void require(bool ok, const char* what)
{
    if (!ok)
        libraryFailure(what);
}

// EVP lengths are int; feed larger spans in whole-block pieces.
constexpr std::size_t maxPiece = std::size_t{1} << 30;

}  // namespace

AesCbc::AesCbc(Direction direction, const std::uint8_t* key, const std::uint8_t* iv)
    : cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr))
    , context_(EVP_CIPHER_CTX_new())
{
    // The fetch and the allocation are checked together before either is used in the
    // initialisation.
    require(cipher_ && context_, "AES-256-CBC");
    const int encrypt = direction == Direction::encrypt ? 1 : 0;
    require(EVP_CipherInit_ex2(context_.get(), cipher_.get(), key, iv, encrypt, nullptr) == 1,
            "AES-256-CBC set-up");
    // With padding off, update returns only whole blocks, finish never writes a pad, and the
    // padding bytes come from the caller.
    require(EVP_CIPHER_CTX_set_padding(context_.get(), 0) == 1, "AES-256-CBC padding");
}

std::size_t AesCbc::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    std::size_t written = 0;
    while (n > 0) {
        // 2^30 is a multiple of 16, so every piece ends on a block boundary and fits in EVP's int
        // length.
        const std::size_t piece = std::min(n, maxPiece);
        int outLength = 0;
        require(EVP_CipherUpdate(context_.get(), out + written, &outLength, in, static_cast<int>(piece)) == 1,
                "AES-256-CBC");
        // outLength can be smaller than the piece while a partial block is held back in the
        // context, or larger by a block carried over from an earlier call.
        written += static_cast<std::size_t>(outLength);
        in += piece;
        n -= piece;
    }
    return written;
}

void AesCbc::finish()
{
    std::uint8_t unused[EVP_MAX_BLOCK_LENGTH];
    int outLength = 0;
    // With padding off, a partial block left in the chain makes the final call fail, and any
    // output at all counts as a failure too.
    require(EVP_CipherFinal_ex(context_.get(), unused, &outLength) == 1 && outLength == 0, "AES-256-CBC end");
}

HmacSha256::HmacSha256(const std::uint8_t* key, std::size_t keySize)
    : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr))
    , context_(nullptr)
{
    require(mac_ != nullptr, "HMAC");
    // The context is made from the fetched MAC, so it can only be created after that fetch has
    // been checked.
    context_.reset(EVP_MAC_CTX_new(mac_.get()));
    require(context_ != nullptr, "HMAC");
    // OSSL_PARAM takes a non-const char pointer, and a length of 0 has OpenSSL measure the string
    // itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_MAC_init(context_.get(), key, keySize, params) == 1, "HMAC set-up");
}

void HmacSha256::update(const std::uint8_t* data, std::size_t n)
{
    require(EVP_MAC_update(context_.get(), data, n) == 1, "HMAC");
}

Secret<sha256Size> HmacSha256::finish()
{
    Secret<sha256Size> tag;
    std::size_t length = 0;
    // A tag shorter than 32 bytes would leave part of the Secret zeroed, so the length must match
    // exactly.
    require(EVP_MAC_final(context_.get(), tag.data(), &length, tag.size()) == 1 && length == tag.size(),
            "HMAC end");
    return tag;
}

Secret<sha256Size> HmacSha256::tagWith(const std::uint8_t* more, std::size_t n) const
{
    // The copied context takes the extra bytes and the final call, so this object's own context
    // keeps running unchanged; the copy is freed on return.
    const MacContextPtr fork(EVP_MAC_CTX_dup(context_.get()));
    require(fork != nullptr, "HMAC");
    // With n equal to 0 the update is skipped, and the result is the tag of what was fed so far.
    require(n == 0 || EVP_MAC_update(fork.get(), more, n) == 1, "HMAC");
    Secret<sha256Size> tag;
    std::size_t length = 0;
    require(EVP_MAC_final(fork.get(), tag.data(), &length, tag.size()) == 1 && length == tag.size(),
            "HMAC end");
    return tag;
}

Sha256::Sha256()
    : digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr))
    , context_(EVP_MD_CTX_new())
{
    require(digest_ && context_, "SHA-256");
}

void Sha256::digest(const std::uint8_t* data, std::size_t n, std::uint8_t* out)
{
    unsigned int length = 0;
    // Starting the context again on each call resets it, so each digest stands alone; the && chain
    // stops at the first call that fails.
    require(EVP_DigestInit_ex2(context_.get(), digest_.get(), nullptr) == 1
                && EVP_DigestUpdate(context_.get(), data, n) == 1
                && EVP_DigestFinal_ex(context_.get(), out, &length) == 1 && length == sha256Size,
            "SHA-256");
}

void pbkdf2HmacSha512(const std::uint8_t* password, std::size_t passwordSize, const std::uint8_t* salt,
                      std::size_t saltSize, std::uint32_t iterations, std::uint8_t* out, std::size_t outSize)
{
    const KdfPtr kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
    require(kdf != nullptr, "PBKDF2");
    const KdfContextPtr context(EVP_KDF_CTX_new(kdf.get()));
    require(context != nullptr, "PBKDF2");
    // OSSL_PARAM wants a pointer even for an empty password.
    std::uint8_t none = 0;
    char digestName[] = "SHA512";
    // The iteration parameter is built from an unsigned int, so the count is copied into one that
    // lives as long as params.
    unsigned int count = iterations;
    // Setting the PKCS5 parameter to 1 turns off OpenSSL's SP 800-132 minimums on key length,
    // salt, iterations and password length.
    int withoutLowerBounds = 1;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          passwordSize > 0 ? const_cast<std::uint8_t*>(password) : &none,
                                          passwordSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt), saltSize),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &count),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &withoutLowerBounds),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_KDF_derive(context.get(), out, outSize, params) == 1, "PBKDF2");
}

}  // namespace vendrillon::crypto
