// What a file's header tells without a password (--info), through the very
// parser the reader uses; with the input's length, also the sizes, found
// by leaping over the ciphertext rather than reading it.
#include "Vendrillon/format/format.h"
#include "Vendrillon/io/readahead.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/vendrillon.h"

namespace vendrillon {

FileInfo inspectHeader(ByteSource& fIn, std::uint64_t inputLength)
{
    const bool lengthKnown = inputLength != unknownLength;
    io::ReadAhead in(fIn, bufferSize, inputLength, lengthKnown ? 0 : format::lookaheadForHeader);
    FileInfo info;
    const format::Header header = format::readHeader(in, inputLength, format::everyVersion, &info);
    const format::Layout& layout = *header.layout;
    info.version = layout.version;
    if (layout.hasIterationCount())
        info.iterations = header.iterations;
    if (!lengthKnown)
        return info;

    // The reader would end such a file with a short read at its trailer.
    const std::uint64_t ciphertextStart =
        in.position() + (layout.hasKeyBlock() ? format::keyBlockSize + format::hmacSize : 0);
    const std::uint64_t ciphertextEnd = inputLength - layout.trailerSize();
    if (ciphertextStart > ciphertextEnd || (ciphertextEnd - ciphertextStart) % AESBlockSize != 0)
        throw CipherError(CipherError::Kind::damaged, messages::corrupted);
    const std::uint64_t ciphertext = ciphertextEnd - ciphertextStart;
    info.ciphertextSize = ciphertext;

    std::uint8_t finalSize = header.sizeByte;
    switch (layout.lastBlock) {
    case format::LastBlock::pkcs7:
        return info;
    case format::LastBlock::finalSizeInTrailer:
        in.leap(ciphertextEnd - in.position());
        if (in.read(&finalSize, 1) < 1)
            throw CipherError(CipherError::Kind::damaged, messages::corrupted);
        break;
    case format::LastBlock::finalSizeInHeader:
        break;
    }
    info.plaintextSize = ciphertext == 0 ? 0 : ciphertext - AESBlockSize + format::keptOfLastBlock(finalSize);
    return info;
}

}  // namespace vendrillon
