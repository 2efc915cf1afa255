// The one writer of versions 2 and 3: the header, the key block sealed with
// the password key, the data through a chain (on the calling thread or on
// the pipeline) with its padding, and the trailer. The versions differ only
// where their layouts say.
#include <algorithm>

#include "Vendrillon/messages.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/format/format.h"
#include "Vendrillon/io/readahead.h"
#include "Vendrillon/parallel/pipeline.h"
#include "Vendrillon/operations/chunksize.h"
#include "Vendrillon/operations/through.h"
#include "Vendrillon/operations/writers.h"

namespace vendrillon {
namespace {

using crypto::AesCbc;
using crypto::SealingChain;
using Kind = CipherError::Kind;

// The data IV followed by the data key: the plaintext of the key block.
using DataIvAndKey = crypto::Secret<format::keyBlockSize>;

std::vector<std::uint8_t> sealedHeader(const format::Layout& layout, std::string_view createdBy,
                                       std::uint32_t iterations, const crypto::OuterIv& outerIv,
                                       const crypto::PasswordKey& passwordKey,
                                       const DataIvAndKey& dataIvAndKey)
{
    format::KeyBlock keyBlock;
    AesCbc keyCipher(crypto::Direction::encrypt, passwordKey.data(), outerIv.data());
    keyCipher.update(dataIvAndKey.data(), dataIvAndKey.size(), keyBlock.data());
    keyCipher.finish();
    const auto keyBlockHmac = format::keyBlockHmac(layout, passwordKey, keyBlock);
    return format::writerHeader(layout, createdBy, iterations, outerIv, keyBlock, keyBlockHmac.data());
}

// How many pad bytes complete a plaintext of `length` bytes: up to a whole
// block for version 2 (none for whole blocks), 1 to 16 for PKCS#7.
std::size_t padLength(const format::Layout& layout, std::uint64_t length)
{
    const std::size_t partial = length % AESBlockSize;
    if (layout.lastBlock == format::LastBlock::pkcs7)
        return AESBlockSize - partial;
    return partial == 0 ? 0 : AESBlockSize - partial;
}

// Encrypts and authenticates the source chunk by chunk, its padding included,
// and returns the plaintext's length modulo 16 (version 2's final-size byte).
// The chain carries a partial block over from one piece to the next, so the
// pieces' sizes never change the bytes written.
std::uint8_t encryptChunks(ByteSource& source, ByteSink& sink, std::size_t chunkSize,
                           const format::Layout& layout, SealingChain& chain,
                           const parallel::Pipeline* pipeline)
{
    io::ReadAhead in(source, pipeline ? pipeline->readAhead() : chunkSize);
    // Whole blocks come out: at most a piece plus the block carried over
    // (with a pipeline, only the pad passes through here).
    std::vector<std::uint8_t> ciphertext((pipeline ? AESBlockSize : chunkSize) + AESBlockSize);
    auto emit = [&](const std::uint8_t* plain, std::size_t n) {
        const std::size_t produced = chain.update(plain, n, ciphertext.data());
        if (produced > 0)
            sink.write(ciphertext.data(), produced);
    };
    if (pipeline)
        pipeline->encryptBody(in, sink, chain);
    else
        for (ByteSpan piece = in.next(chunkSize); piece.size > 0; piece = in.next(chunkSize))
            emit(piece.data, piece.size);

    // Pad bytes all hold their own count, in both versions.
    const std::size_t pad = padLength(layout, in.position());
    std::array<std::uint8_t, AESBlockSize> padding{};
    std::fill_n(padding.begin(), pad, static_cast<std::uint8_t>(pad));
    emit(padding.data(), pad);
    chain.finish();
    return static_cast<std::uint8_t>(in.position() % AESBlockSize);
}

void writeStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                 RandomSource& random, const format::Layout& layout, std::uint32_t iterations,
                 std::string_view createdBy, const parallel::Pipeline* pipeline = nullptr)
{
    operations::checkedChunkSize(chunkSize, messages::encryptBufferSize);
    const crypto::EncodedPassword password = crypto::acceptPassword(passw);
    if (layout.hasIterationCount() && (iterations < minIterations || iterations > maxIterations))
        throw CipherError(Kind::iterationsOutOfRange, messages::iterationsOutOfRange);

    format::Header header;
    header.layout = &layout;
    header.iterations = iterations;
    random.fill(header.outerIv.data(), header.outerIv.size());
    const crypto::PasswordKey passwordKey = format::passwordKey(header, password, passw);
    DataIvAndKey dataIvAndKey;
    std::uint8_t* const dataIv = dataIvAndKey.data();
    std::uint8_t* const dataKey = dataIvAndKey.data() + crypto::aesIvSize;
    random.fill(dataIv, crypto::aesIvSize);
    random.fill(dataKey, crypto::aesKeySize);

    SealingChain dataChain(dataKey, dataIv);
    const auto sealed =
        sealedHeader(layout, createdBy, iterations, header.outerIv, passwordKey, dataIvAndKey);
    fOut.write(sealed.data(), sealed.size());

    const std::uint8_t finalSize = encryptChunks(fIn, fOut, chunkSize, layout, dataChain, pipeline);
    std::vector<std::uint8_t> trailer;
    if (layout.lastBlock == format::LastBlock::finalSizeInTrailer)
        trailer.push_back(finalSize);
    const auto& tag = dataChain.tag();
    trailer.insert(trailer.end(), tag.bytes().begin(), tag.bytes().end());
    fOut.write(trailer.data(), trailer.size());
}

}  // namespace

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize)
{
    encryptStream(fIn, fOut, passw, chunkSize, systemRandom());
}

void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   RandomSource& random)
{
    writeStream(fIn, fOut, passw, chunkSize, random, format::version2, 0, format::createdByValue);
}

void encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                     std::uint32_t iterations)
{
    encryptStreamV3(fIn, fOut, passw, chunkSize, iterations, systemRandom());
}

void encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                     std::uint32_t iterations, RandomSource& random)
{
    operations::encryptStreamV3(fIn, fOut, passw, chunkSize, iterations, random, format::createdByValue);
}

void operations::encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                 std::size_t chunkSize, std::uint32_t iterations, RandomSource& random,
                                 std::string_view createdBy)
{
    writeStream(fIn, fOut, passw, chunkSize, random, format::version3, iterations, createdBy);
}

void operations::encryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                      std::size_t chunkSize, RandomSource& random,
                                      const parallel::Pipeline* pipeline)
{
    writeStream(fIn, fOut, passw, chunkSize, random, format::version2, 0, format::createdByValue, pipeline);
}

void operations::encryptStreamV3Through(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                        std::size_t chunkSize, std::uint32_t iterations, RandomSource& random,
                                        const parallel::Pipeline* pipeline)
{
    writeStream(fIn, fOut, passw, chunkSize, random, format::version3, iterations, format::createdByValue,
                pipeline);
}

}  // namespace vendrillon
