// The one reader of every version. The versions differ only where their
// layouts say (format::Layout); the header, the key block, the chunking, the
// search for the end of a stream and the trailer are shared.
#include <algorithm>
#include <limits>

#include "Vendrillon/messages.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/format/format.h"
#include "Vendrillon/io/readahead.h"
#include "Vendrillon/parallel/pipeline.h"
#include "Vendrillon/operations/chunksize.h"
#include "Vendrillon/operations/datakeys.h"
#include "Vendrillon/operations/through.h"

namespace vendrillon {

// Shared with the salvage, which reads the header and key block alike.
operations::DataKeys operations::unsealDataKeys(io::ReadAhead& in, const format::Header& header,
                                                const crypto::PasswordKey& passwordKey)
{
    using Kind = CipherError::Kind;
    DataKeys keys;
    if (!header.layout->hasKeyBlock()) {
        std::copy(header.outerIv.begin(), header.outerIv.end(), keys.data());
        std::copy(passwordKey.data(), passwordKey.data() + passwordKey.size(),
                  keys.data() + crypto::aesIvSize);
        return keys;
    }
    const format::StoredKeyBlock stored = format::readKeyBlock(in);
    const auto expected = format::keyBlockHmac(*header.layout, passwordKey, stored.keyBlock);
    if (CRYPTO_memcmp(expected.data(), stored.hmac.data(), format::hmacSize) != 0)
        throw CipherError(Kind::wrongPasswordOrDamaged, messages::wrongPassword);
    crypto::AesCbc keyCipher(crypto::Direction::decrypt, passwordKey.data(), header.outerIv.data());
    keyCipher.update(stored.keyBlock.data(), stored.keyBlock.size(), keys.data());
    keyCipher.finish();
    return keys;
}

namespace {

using crypto::AesCbc;
using crypto::HmacSha256;
using crypto::OpeningChain;
using Kind = CipherError::Kind;
using Block = std::array<std::uint8_t, AESBlockSize>;
using operations::DataKeys;
using operations::unsealDataKeys;

[[noreturn]] void corrupted()
{
    throw CipherError(Kind::damaged, messages::corrupted);
}

// How many ciphertext bytes the reader takes from `position` on, up to
// `ciphertextEnd`. Its last block is always read whole, so a region that is
// not whole blocks runs into the trailer (and a region that starts behind
// the trailer's place still yields one block), and the trailer reads then
// come up short.
std::uint64_t ciphertextLength(std::uint64_t position, std::uint64_t ciphertextEnd)
{
    if (position == ciphertextEnd)
        return 0;
    if (position > ciphertextEnd)
        return AESBlockSize;
    const std::uint64_t region = ciphertextEnd - position;
    return (region + AESBlockSize - 1) / AESBlockSize * AESBlockSize;
}

using LastPlain = crypto::Secret<AESBlockSize>;
using Tag = crypto::Secret<format::hmacSize>;

// The reading direction's one meeting of data cipher and data HMAC: the
// opening chain authenticates a piece of ciphertext and decrypts it, and its
// plaintext is written. Partial blocks stay in the chain until the next piece
// completes them.
void decryptPiece(const ByteSpan& piece, OpeningChain& chain, crypto::SecretBuffer& plain, ByteSink& sink)
{
    const std::size_t produced = chain.update(piece.data, piece.size, plain.data());
    if (produced > 0)
        sink.write(plain.data(), produced);
}

// Every block but the last is decrypted and written as it arrives. The data
// key is the chain's cipher key and HMAC key alike, in every version (in
// version 0 it is the password key).
class DecryptingBody {
public:
    // Given a pipeline, a body of known length is spread over its stages.
    DecryptingBody(const DataKeys& keys, ByteSink& sink, std::size_t chunkSize,
                   const parallel::Pipeline* pipeline)
        : chain_(keys.key(), keys.iv())
        , sink_(sink)
        , pipeline_(pipeline)
        , plain_((pipeline ? 0 : chunkSize) + AESBlockSize)
    { }
    void take(const ByteSpan& piece) { decryptPiece(piece, chain_, plain_, sink_); }
    // Takes the next `length` bytes of `in` at once if a pipeline can.
    bool tookThroughPipeline(io::ReadAhead& in, std::uint64_t length)
    {
        if (pipeline_ == nullptr)
            return false;
        pipeline_->decryptBody(in, length, sink_, chain_);
        return true;
    }
    // Authenticates the last block and decrypts it into `plain`; the caller
    // decides when, and how much of it, to write. The body before it is whole
    // blocks (a short input was refused before), so the chain carries nothing
    // and writes exactly this block.
    void takeLast(const Block& last, LastPlain& plain)
    {
        chain_.update(last.data(), last.size(), plain.data());
    }
    Tag finish()
    {
        chain_.finish();
        return chain_.tag();
    }
    void write(const std::uint8_t* plain, std::size_t n) { sink_.write(plain, n); }

private:
    OpeningChain chain_;
    ByteSink& sink_;
    const parallel::Pipeline* pipeline_;
    crypto::SecretBuffer plain_;
};

// Authenticates without producing plaintext: the body goes to the HMAC only,
// and of the last block, decrypted for its padding, nothing is written. No
// chain here: the chains pair the HMAC with the cipher, and the HMAC alone is
// OpenSSL's, which takes the SHA instructions itself where the CPU has them.
class AuthenticatingBody {
public:
    explicit AuthenticatingBody(const DataKeys& keys)
        : keys_(keys)
        , mac_(keys.key(), crypto::aesKeySize)
    {
        std::copy_n(keys.iv(), AESBlockSize, previous_.begin());
    }
    void take(const ByteSpan& piece)
    {
        mac_.update(piece.data, piece.size);
        // The last block's CBC input is the ciphertext block before it.
        const std::size_t kept = AESBlockSize - std::min(piece.size, AESBlockSize);
        std::copy(previous_.end() - kept, previous_.end(), previous_.begin());
        std::copy(piece.data + piece.size - (AESBlockSize - kept), piece.data + piece.size,
                  previous_.begin() + kept);
    }
    // Only the last block is decrypted, for version 3's padding check.
    // Verifying writes nothing: it stays on the calling thread.
    bool tookThroughPipeline(io::ReadAhead&, std::uint64_t) { return false; }
    void takeLast(const Block& last, LastPlain& plain)
    {
        mac_.update(last.data(), last.size());
        AesCbc cipher(crypto::Direction::decrypt, keys_.key(), previous_.data());
        cipher.update(last.data(), last.size(), plain.data());
        cipher.finish();
    }
    Tag finish() { return mac_.finish(); }
    void write(const std::uint8_t*, std::size_t) { }

private:
    const DataKeys& keys_;
    HmacSha256 mac_;
    Block previous_{};
};

// With the length known, the body runs up to the last block before the
// trailer's place. If the input ends early, whatever whole blocks came are
// taken before the rejection, as they would be block by block.
template <typename Body>
void takeBodyOfKnownLength(io::ReadAhead& in, std::uint64_t ciphertextEnd, std::size_t chunkSize, Body& body)
{
    const std::uint64_t ciphertext = ciphertextLength(in.position(), ciphertextEnd);
    std::uint64_t length = ciphertext > 0 ? ciphertext - AESBlockSize : 0;
    if (body.tookThroughPipeline(in, length))
        return;
    while (length > 0) {
        const auto piece = in.next(static_cast<std::size_t>(std::min<std::uint64_t>(length, chunkSize)));
        if (piece.size == 0)
            corrupted();
        body.take(piece);
        length -= piece.size;
    }
}

// With the length unknown, a block is taken only when more than the trailer
// follows it: exactly the blocks the known length would have given the body.
// Returns the input's length, found at its end.
template <typename Body>
std::uint64_t takeBodyToTheEnd(io::ReadAhead& in, std::size_t trailerSize, std::size_t chunkSize, Body& body)
{
    const std::size_t behind = trailerSize + 1;
    for (;;) {
        const std::size_t ready = in.available(chunkSize + behind);
        if (ready < AESBlockSize + behind)
            return in.position() + ready;  // fewer than asked: the source has ended
        const std::size_t blocks = std::min(chunkSize, (ready - behind) / AESBlockSize * AESBlockSize);
        body.take(in.next(blocks));
    }
}

// The last block alone can carry pad bytes, so it is kept back until the
// trailer says how much of it is plaintext (version 0 says it up front).
// PKCS#7: the last byte n counts the pad bytes, from 1 to 16, and each of the
// last n bytes holds n. The verify and decrypt paths (on one thread or many)
// all come here, and only once the data HMAC has passed, so the check tells
// nothing about forged data; still, every byte is looked at and the bytes
// decide no branch but the one at the end. A ciphertext without any block
// has no padding at all.
std::size_t keptOfPaddedBlock(bool hasLastBlock, const LastPlain& plain)
{
    const std::uint8_t* const bytes = plain.data();
    const unsigned pad = bytes[AESBlockSize - 1];
    // Zero for 1 to 16; 0 wraps round and 17 to 255 leave bits above the fourth.
    unsigned mismatch = (pad - 1U) >> 4;
    for (std::size_t i = 0; i < AESBlockSize; ++i) {
        // All ones where the byte lies inside the pad: its distance from the
        // end, less the pad, goes below zero and sets the top bit.
        const unsigned distanceFromEnd = static_cast<unsigned>(AESBlockSize - 1 - i);
        const unsigned inPad = 0U - ((distanceFromEnd - pad) >> (std::numeric_limits<unsigned>::digits - 1));
        mismatch |= (bytes[i] ^ pad) & inPad;
    }
    if (!hasLastBlock || mismatch != 0)
        throw CipherError(Kind::badPadding, messages::badPadding);
    return AESBlockSize - pad;
}

template <typename Body>
void readCiphertext(io::ReadAhead& in, std::uint64_t inputLength, const format::Header& header,
                    std::size_t chunkSize, Body& body)
{
    const format::Layout& layout = *header.layout;
    const std::size_t trailerSize = layout.trailerSize();
    // Lengths below the version's minimum were refused, so this cannot wrap.
    if (inputLength != unknownLength)
        takeBodyOfKnownLength(in, inputLength - trailerSize, chunkSize, body);
    else
        inputLength = takeBodyToTheEnd(in, trailerSize, chunkSize, body);
    const bool hasLastBlock = ciphertextLength(in.position(), inputLength - trailerSize) > 0;

    // The last block is authenticated and decrypted as it is read; its
    // plaintext waits until the version's checks allow it out.
    LastPlain lastPlain;
    if (hasLastBlock) {
        Block lastBlock{};
        if (in.read(lastBlock.data(), lastBlock.size()) < lastBlock.size())
            corrupted();
        body.takeLast(lastBlock, lastPlain);
    }
    std::uint8_t finalSize = header.sizeByte;
    if (layout.lastBlock == format::LastBlock::finalSizeInTrailer && in.read(&finalSize, 1) < 1)
        corrupted();
    // Versions 0 to 2 write the last block before the data HMAC is read, as
    // AES Crypt readers always have; version 3 first checks the HMAC, then
    // the padding, so that the padding check tells nothing about forged data.
    const bool padded = layout.lastBlock == format::LastBlock::pkcs7;
    if (hasLastBlock && !padded)
        body.write(lastPlain.data(), format::keptOfLastBlock(finalSize));

    crypto::Secret<format::hmacSize> storedMac;
    if (in.read(storedMac.data(), storedMac.size()) < storedMac.size())
        corrupted();
    if (CRYPTO_memcmp(body.finish().data(), storedMac.data(), storedMac.size()) != 0) {
        // Without a key block, this is the only check a wrong password meets.
        if (!layout.hasKeyBlock())
            throw CipherError(Kind::wrongPasswordOrDamaged, messages::wrongPassword);
        throw CipherError(Kind::damaged, messages::badHmac);
    }
    if (padded)
        body.write(lastPlain.data(), keptOfPaddedBlock(hasLastBlock, lastPlain));
}

// Reads a whole file, handing its plaintext to `fOut`, or with no sink only
// authenticating it. Returns the version read.
unsigned readStream(ByteSource& fIn, ByteSink* fOut, std::string_view passw, std::size_t chunkSize,
                    std::uint64_t inputLength, const format::Acceptance& accepts,
                    const parallel::Pipeline* pipeline = nullptr)
{
    operations::checkedChunkSize(chunkSize, messages::decryptBufferSize);
    const crypto::EncodedPassword password = crypto::acceptPassword(passw);

    // A stream of unknown length is looked ahead into, to find its end.
    const bool lengthKnown = inputLength != unknownLength;
    // The pipeline takes a body of known length; one read to its end stays here.
    if (!lengthKnown)
        pipeline = nullptr;
    io::ReadAhead in(fIn, pipeline ? pipeline->readAhead() : chunkSize, inputLength,
                     lengthKnown ? 0 : format::lookaheadForHeader);
    const format::Header header = format::readHeader(in, inputLength, accepts);
    // Derived before the key block is read, as every AES Crypt reader does.
    const crypto::PasswordKey passwordKey = format::passwordKey(header, password, passw);
    const DataKeys keys = unsealDataKeys(in, header, passwordKey);
    if (fOut != nullptr) {
        DecryptingBody body(keys, *fOut, chunkSize, pipeline);
        readCiphertext(in, inputLength, header, chunkSize, body);
    } else {
        AuthenticatingBody body(keys);
        readCiphertext(in, inputLength, header, chunkSize, body);
    }
    return header.layout->version;
}

}  // namespace

void decryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   std::uint64_t inputLength)
{
    readStream(fIn, &fOut, passw, chunkSize, inputLength, format::onlyVersion2);
}

unsigned verifyAnyVersion(ByteSource& fIn, std::string_view passw, std::size_t chunkSize,
                          std::uint64_t inputLength)
{
    return readStream(fIn, nullptr, passw, chunkSize, inputLength, format::everyVersion);
}

unsigned decryptAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                           std::uint64_t inputLength)
{
    return readStream(fIn, &fOut, passw, chunkSize, inputLength, format::everyVersion);
}

unsigned operations::decryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                          std::size_t chunkSize, std::uint64_t inputLength,
                                          ReadVersions versions, const parallel::Pipeline* pipeline)
{
    return readStream(fIn, &fOut, passw, chunkSize, inputLength,
                      versions == ReadVersions::every ? format::everyVersion : format::onlyVersion2,
                      pipeline);
}

}  // namespace vendrillon
