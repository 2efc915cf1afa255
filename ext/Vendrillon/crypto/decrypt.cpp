#include <algorithm>

#include "Vendrillon/Vendrillon.h"
#include "Vendrillon/crypto/ReadAhead.h"
#include "Vendrillon/crypto/format.h"
#include "Vendrillon/crypto/messages.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/pipeline.h"
#include "Vendrillon/crypto/stretch.h"

namespace vendrillon {
namespace {

using crypto::AesCbc;
using crypto::HmacSha256;

[[noreturn]] void corrupted()
{
    throw CipherError(messages::corrupted);
}

// How many ciphertext bytes the reader takes between the key-block HMAC and
// the final-size byte. The ciphertext runs up to `finalSizeAt`; its last
// block is always read whole, so a region that is not whole blocks runs into
// the trailer (and a region that starts behind the final-size byte's place
// still yields one block), and the trailer reads then come up short.
std::uint64_t ciphertextLength(std::uint64_t position, std::uint64_t finalSizeAt)
{
    if (position == finalSizeAt)
        return 0;
    if (position > finalSizeAt)
        return AESBlockSize;
    const std::uint64_t region = finalSizeAt - position;
    return (region + AESBlockSize - 1) / AESBlockSize * AESBlockSize;
}

// Decrypts and writes every block but the last as it arrives. If the input
// ends early, whatever whole blocks came are written before the rejection,
// as they would be block by block.
void decryptBody(crypto::ReadAhead& in, ByteSink& sink, std::uint64_t length, std::size_t chunkSize,
                 AesCbc& cipher, HmacSha256& mac, crypto::SecretBuffer& plain)
{
    while (length > 0) {
        const auto piece = in.next(static_cast<std::size_t>(std::min<std::uint64_t>(length, chunkSize)));
        if (piece.size == 0)
            corrupted();
        std::size_t produced = 0;
        for (std::size_t at = 0; at < piece.size; at += crypto::cacheStep) {
            const std::size_t step = std::min(crypto::cacheStep, piece.size - at);
            mac.update(piece.data + at, step);
            produced += cipher.update(piece.data + at, step, plain.data() + produced);
        }
        if (produced > 0)
            sink.write(plain.data(), produced);
        length -= piece.size;
    }
}

// The last block keeps only as many bytes as the final-size byte says (all 16
// for a multiple of 16); the pad bytes themselves are never examined.
std::size_t keptOfLastBlock(std::uint8_t finalSize)
{
    const std::size_t kept = finalSize % AESBlockSize;
    return kept == 0 ? AESBlockSize : kept;
}

}  // namespace

void decryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   std::uint64_t inputLength)
{
    crypto::decryptStreamThrough(fIn, fOut, passw, chunkSize, inputLength, nullptr);
}

void crypto::decryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                  std::size_t chunkSize, std::uint64_t inputLength, const Pipeline* pipeline)
{
    if (chunkSize == 0 || chunkSize % AESBlockSize != 0)
        throw CipherError(messages::decryptBufferSize);
    const crypto::EncodedPassword password = crypto::acceptPassword(passw);

    crypto::ReadAhead in(fIn, pipeline ? pipeline->readAhead() : chunkSize, inputLength);
    const crypto::OuterIv outerIv = format::readPreamble(in, inputLength);
    // Derived before the key block is read, as every AES Crypt reader does.
    const crypto::PasswordKey passwordKey = crypto::stretch(password, outerIv);
    const format::StoredKeyBlock stored = format::readKeyBlock(in);

    HmacSha256 keyMac(passwordKey.data(), passwordKey.size());
    keyMac.update(stored.keyBlock.data(), stored.keyBlock.size());
    if (CRYPTO_memcmp(keyMac.finish().data(), stored.hmac.data(), format::hmacSize) != 0)
        throw CipherError(messages::wrongPassword);

    crypto::Secret<format::keyBlockSize> dataIvAndKey;
    AesCbc keyCipher(AesCbc::Direction::decrypt, passwordKey.data(), outerIv.data());
    keyCipher.update(stored.keyBlock.data(), stored.keyBlock.size(), dataIvAndKey.data());
    keyCipher.finish();
    const std::uint8_t* const dataIv = dataIvAndKey.data();
    const std::uint8_t* const dataKey = dataIvAndKey.data() + crypto::aesIvSize;
    AesCbc dataCipher(AesCbc::Direction::decrypt, dataKey, dataIv);
    HmacSha256 dataMac(dataKey, crypto::aesKeySize);

    // Lengths below the minimum were refused above, so this cannot wrap.
    const std::uint64_t finalSizeAt = inputLength - format::trailerSize;
    const std::uint64_t ciphertext = ciphertextLength(in.position(), finalSizeAt);
    // The last block alone has pad bytes to cut, so it is held back until the
    // final-size byte is known.
    const bool hasLastBlock = ciphertext > 0;
    crypto::SecretBuffer plain((pipeline ? 0 : chunkSize) + AESBlockSize);
    if (hasLastBlock && pipeline)
        pipeline->decryptBody(in, ciphertext - AESBlockSize, fOut, dataCipher, dataMac);
    else if (hasLastBlock)
        decryptBody(in, fOut, ciphertext - AESBlockSize, chunkSize, dataCipher, dataMac, plain);
    std::array<std::uint8_t, AESBlockSize> lastBlock{};
    if (hasLastBlock) {
        if (in.read(lastBlock.data(), lastBlock.size()) < lastBlock.size())
            corrupted();
        dataMac.update(lastBlock.data(), lastBlock.size());
    }
    std::uint8_t finalSize = 0;
    if (in.read(&finalSize, 1) < 1)
        corrupted();
    if (hasLastBlock) {
        dataCipher.update(lastBlock.data(), lastBlock.size(), plain.data());
        fOut.write(plain.data(), keptOfLastBlock(finalSize));
    }
    dataCipher.finish();

    crypto::Secret<format::hmacSize> storedMac;
    if (in.read(storedMac.data(), storedMac.size()) < storedMac.size())
        corrupted();
    if (CRYPTO_memcmp(dataMac.finish().data(), storedMac.data(), storedMac.size()) != 0)
        throw CipherError(messages::badHmac);
}

}  // namespace vendrillon
