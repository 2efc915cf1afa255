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

// The data IV followed by the data key: the plaintext of the key block.
using DataIvAndKey = crypto::Secret<format::keyBlockSize>;

format::WriterHeader sealedHeader(const crypto::OuterIv& outerIv, const crypto::PasswordKey& passwordKey,
                                  const DataIvAndKey& dataIvAndKey)
{
    format::KeyBlock keyBlock;
    AesCbc keyCipher(AesCbc::Direction::encrypt, passwordKey.data(), outerIv.data());
    keyCipher.update(dataIvAndKey.data(), dataIvAndKey.size(), keyBlock.data());
    keyCipher.finish();
    HmacSha256 keyMac(passwordKey.data(), passwordKey.size());
    keyMac.update(keyBlock.data(), keyBlock.size());
    return format::writerHeader(outerIv, keyBlock.data(), keyMac.finish().data());
}

// Encrypts the source chunk by chunk and returns the final-size byte. The
// cipher context carries a partial block over from one piece to the next, so
// the pieces' sizes never change the bytes written.
std::uint8_t encryptChunks(ByteSource& source, ByteSink& sink, std::size_t chunkSize, AesCbc& cipher,
                           HmacSha256& mac, const crypto::Pipeline* pipeline)
{
    crypto::ReadAhead in(source, pipeline ? pipeline->readAhead() : chunkSize);
    // Whole blocks come out: at most a piece plus the block carried over
    // (with a pipeline, only the pad passes through here).
    std::vector<std::uint8_t> ciphertext((pipeline ? AESBlockSize : chunkSize) + AESBlockSize);
    auto emit = [&](const std::uint8_t* plain, std::size_t n) {
        const std::size_t produced = cipher.update(plain, n, ciphertext.data());
        mac.update(ciphertext.data(), produced);
        if (produced > 0)
            sink.write(ciphertext.data(), produced);
    };
    if (pipeline)
        pipeline->encryptBody(in, sink, cipher, mac);
    else
        for (ByteSpan piece = in.next(chunkSize); piece.size > 0; piece = in.next(chunkSize))
            emit(piece.data, piece.size);

    const auto finalSize = static_cast<std::uint8_t>(in.position() % AESBlockSize);
    if (finalSize != 0) {
        // 16 - r bytes of value 16 - r complete the last block; a plaintext
        // of whole blocks gets none.
        std::array<std::uint8_t, AESBlockSize> pad{};
        const std::size_t padLength = AESBlockSize - finalSize;
        std::fill_n(pad.begin(), padLength, static_cast<std::uint8_t>(padLength));
        emit(pad.data(), padLength);
    }
    cipher.finish();
    return finalSize;
}

}  // namespace

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize)
{
    encryptStream(fIn, fOut, passw, chunkSize, systemRandom());
}

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   RandomSource& random)
{
    crypto::encryptStreamThrough(fIn, fOut, passw, chunkSize, random, nullptr);
}

void crypto::encryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                  std::size_t chunkSize, RandomSource& random, const Pipeline* pipeline)
{
    // A zero size would pass the multiple test and then never make progress.
    if (chunkSize == 0 || chunkSize % AESBlockSize != 0)
        throw CipherError(messages::encryptBufferSize);
    const crypto::EncodedPassword password = crypto::acceptPassword(passw);

    crypto::OuterIv outerIv{};
    random.fill(outerIv.data(), outerIv.size());
    const crypto::PasswordKey passwordKey = crypto::stretch(password, outerIv);
    DataIvAndKey dataIvAndKey;
    std::uint8_t* const dataIv = dataIvAndKey.data();
    std::uint8_t* const dataKey = dataIvAndKey.data() + crypto::aesIvSize;
    random.fill(dataIv, crypto::aesIvSize);
    random.fill(dataKey, crypto::aesKeySize);

    AesCbc dataCipher(AesCbc::Direction::encrypt, dataKey, dataIv);
    HmacSha256 dataMac(dataKey, crypto::aesKeySize);
    const format::WriterHeader header = sealedHeader(outerIv, passwordKey, dataIvAndKey);
    fOut.write(header.data(), header.size());

    std::array<std::uint8_t, format::trailerSize> trailer{};
    trailer[0] = encryptChunks(fIn, fOut, chunkSize, dataCipher, dataMac, pipeline);
    const auto tag = dataMac.finish();
    std::copy(tag.bytes().begin(), tag.bytes().end(), trailer.begin() + 1);
    fOut.write(trailer.data(), trailer.size());
}

}  // namespace vendrillon
