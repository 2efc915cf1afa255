#include <algorithm>

#include "Vendrillon/Vendrillon.h"
#include "Vendrillon/crypto/format.h"
#include "Vendrillon/crypto/messages.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"

namespace vendrillon {
namespace {

using crypto::AesCbc;
using crypto::HmacSha256;

// Reads until `n` bytes or the source's end, so that a pipe's short reads
// never end the plaintext early.
std::size_t readFullChunk(ByteSource& source, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t piece = source.read(out + got, n - got);
        if (piece == 0) break;
        got += piece;
    }
    return got;
}

// The data IV followed by the data key: the plaintext of the key block.
using DataIvAndKey = crypto::Secret<format::keyBlockSize>;

format::WriterHeader sealedHeader(const crypto::OuterIv& outerIv,
                                  const crypto::PasswordKey& passwordKey,
                                  const DataIvAndKey& dataIvAndKey) {
    format::KeyBlock keyBlock;
    AesCbc keyCipher(AesCbc::Direction::encrypt, passwordKey.data(), outerIv.data());
    keyCipher.update(dataIvAndKey.data(), dataIvAndKey.size(), keyBlock.data());
    keyCipher.finish();
    HmacSha256 keyMac(passwordKey.data(), passwordKey.size());
    keyMac.update(keyBlock.data(), keyBlock.size());
    return format::writerHeader(outerIv, keyBlock.data(), keyMac.finish().data());
}

// Encrypts the source chunk by chunk in place; returns the final-size byte.
std::uint8_t encryptChunks(ByteSource& source, ByteSink& sink, std::size_t chunkSize,
                           AesCbc& cipher, HmacSha256& mac) {
    crypto::SecretBuffer chunk(chunkSize);
    for (;;) {
        const std::size_t got = readFullChunk(source, chunk.data(), chunkSize);
        std::size_t length = got;
        const auto finalSize = static_cast<std::uint8_t>(got % AESBlockSize);
        const bool last = got < chunkSize;
        if (last && finalSize != 0) {
            // The pad fits: the chunk size is whole blocks, so a short chunk
            // rounded up to whole blocks is never longer than it.
            const std::size_t pad = AESBlockSize - finalSize;
            std::fill_n(chunk.data() + got, pad, static_cast<std::uint8_t>(pad));
            length += pad;
        }
        cipher.update(chunk.data(), length, chunk.data());
        mac.update(chunk.data(), length);
        if (length > 0) sink.write(chunk.data(), length);
        if (last) {
            cipher.finish();
            return finalSize;
        }
    }
}

}  // namespace

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                   std::size_t chunkSize) {
    encryptStream(fIn, fOut, passw, chunkSize, systemRandom());
}

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                   std::size_t chunkSize, RandomSource& random) {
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
    trailer[0] = encryptChunks(fIn, fOut, chunkSize, dataCipher, dataMac);
    const auto tag = dataMac.finish();
    std::copy(tag.bytes().begin(), tag.bytes().end(), trailer.begin() + 1);
    fOut.write(trailer.data(), trailer.size());
}

}  // namespace vendrillon
