// Salvage: what a damaged or cut file still gives. The header and the key
// block are read as the reader reads them (a wrong password still ends the
// run with nothing written); from there on nothing is refused. Every block
// is decrypted and written as it comes, and only the end of the file, held
// back, decides how much of the last block is plaintext and what to report.
#include <openssl/core_names.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "Vendrillon/vendrillon.h"
#include "Vendrillon/operations/chunksize.h"
#include "Vendrillon/operations/datakeys.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/crypto/stretch.h"
#include "Vendrillon/format/format.h"
#include "Vendrillon/io/readahead.h"
#include "Vendrillon/messages.h"

namespace vendrillon {
namespace {

using crypto::AesCbc;
using Tag = crypto::Secret<format::hmacSize>;
using LastPlain = crypto::Secret<AESBlockSize>;

// Decrypts and writes every block it is given, authenticated on the way for
// the check at the end; counts what it writes.
class SalvagingBody {
public:
    SalvagingBody(const operations::DataKeys& keys, ByteSink& sink, std::size_t chunkSize)
        : cipher_(crypto::Direction::decrypt, keys.key(), keys.iv())
        , mac_(keys.key(), crypto::aesKeySize)
        , plain_(chunkSize + AESBlockSize)
        , sink_(sink)
    { }
    // Any amount: the held-back end of the file may be longer than a chunk
    // (at the smallest chunk sizes it is), so it is taken a chunk at a time.
    void take(const std::uint8_t* ciphertext, std::size_t n)
    {
        mac_.update(ciphertext, n);
        const std::size_t most = plain_.size() - AESBlockSize;
        for (std::size_t done = 0; done < n;) {
            const std::size_t piece = std::min(most, n - done);
            write(plain_.data(), cipher_.update(ciphertext + done, piece, plain_.data()));
            done += piece;
        }
    }
    Tag tagWith(const std::uint8_t* more, std::size_t n) const { return mac_.tagWith(more, n); }
    // The last block waits until its kept length is known.
    void decryptLast(const std::uint8_t* block, LastPlain& plain)
    {
        cipher_.update(block, AESBlockSize, plain.data());
    }
    void write(const std::uint8_t* plain, std::size_t n)
    {
        if (n == 0)
            return;
        sink_.write(plain, n);
        written_ += n;
    }
    std::uint64_t written() const { return written_; }

private:
    AesCbc cipher_;
    crypto::HmacSha256 mac_;
    crypto::SecretBuffer plain_;
    ByteSink& sink_;
    std::uint64_t written_ = 0;
};

// The pad a block ends with when its last byte n (1 to `largest`) and the n
// bytes before the end all hold n; 0 when it has none.
std::size_t padOf(const LastPlain& plain, std::size_t largest)
{
    const std::uint8_t* const bytes = plain.data();
    const std::size_t pad = bytes[AESBlockSize - 1];
    if (pad == 0 || pad > largest)
        return 0;
    const bool whole = std::all_of(bytes + AESBlockSize - pad, bytes + AESBlockSize,
                                   [pad](std::uint8_t byte) { return byte == pad; });
    return whole ? pad : 0;
}

// Where the ciphertext ends among the bytes held back at the end of the file.
struct Ending {
    std::size_t ciphertext = 0;  // how many of the held-back bytes are ciphertext
    bool known = false;          // the trailer (whole or a matching part) says so
};

// The end of a file whose length fits no whole file: a cut part of the
// trailer, if one is there and what is left of its HMAC matches; else every
// whole block counts.
Ending endOfCutFile(const std::vector<std::uint8_t>& tail, const format::Layout& layout,
                    const SalvagingBody& body)
{
    const std::size_t finalSizeBytes = layout.lastBlock == format::LastBlock::finalSizeInTrailer ? 1 : 0;
    const std::size_t trailerSize = layout.trailerSize();
    const std::size_t wholeBlocks = tail.size() / AESBlockSize * AESBlockSize;
    // The shortest ciphertext first: it leaves the most of the trailer to
    // compare. Where a cut left a byte or two of the HMAC, a longer guess
    // matches that many bytes by chance once in 256 or 65,536 tries, and
    // would pass part of the trailer off as plaintext; a shorter one never
    // matches sixteen more by chance.
    const std::size_t shortest =
        tail.size() < trailerSize ? 0
                                  : (tail.size() - trailerSize) / AESBlockSize * AESBlockSize + AESBlockSize;
    for (std::size_t ciphertext = shortest; ciphertext <= wholeBlocks; ciphertext += AESBlockSize) {
        const std::size_t left = tail.size() - ciphertext;  // of the trailer
        if (left > finalSizeBytes) {
            const Tag tag = body.tagWith(tail.data(), ciphertext);
            const std::uint8_t* const storedPart = tail.data() + ciphertext + finalSizeBytes;
            if (CRYPTO_memcmp(tag.data(), storedPart, left - finalSizeBytes) == 0)
                return {ciphertext, true};
        }
    }
    return {wholeBlocks, false};
}

// Where the ciphertext ends, and what the end of the file tells: a whole
// trailer and whether its HMAC matches, a cut part of one that matches, or
// none.
Ending endOfFile(const std::vector<std::uint8_t>& tail, const format::Layout& layout,
                 const SalvagingBody& body, std::uint64_t fileLength, SalvageReport& report)
{
    const std::size_t trailerSize = layout.trailerSize();
    const bool wholeFileLength =
        tail.size() >= trailerSize && (tail.size() - trailerSize) % AESBlockSize == 0;
    const Ending whole{wholeFileLength ? tail.size() - trailerSize : 0, true};
    if (wholeFileLength) {
        const Tag tag = body.tagWith(tail.data(), whole.ciphertext);
        const std::uint8_t* const stored = tail.data() + tail.size() - format::hmacSize;
        if (CRYPTO_memcmp(tag.data(), stored, tag.size()) == 0)
            return whole;
    }
    // A file cut by a whole number of blocks has the length of a whole one:
    // a part of the trailer that matches tells the two apart.
    const Ending cut = endOfCutFile(tail, layout, body);
    if (wholeFileLength && !cut.known) {
        report.dataHmacMismatch = true;
        return whole;
    }
    report.cutAt = fileLength;
    report.trailer = cut.known ? SalvageReport::Trailer::cutShort : SalvageReport::Trailer::missing;
    return cut;
}

// How much of the last block is plaintext. Where the end of the ciphertext
// is not known, the block may be any block of the file: only what reads as
// padding is left out, and a prefix of the plaintext stays a prefix.
std::size_t keptOfLast(const LastPlain& plain, const format::Header& header, const Ending& ending,
                       const std::vector<std::uint8_t>& tail, SalvageReport& report)
{
    switch (header.layout->lastBlock) {
    case format::LastBlock::finalSizeInHeader:
        return format::keptOfLastBlock(header.sizeByte);
    case format::LastBlock::finalSizeInTrailer:
        if (ending.known)
            return format::keptOfLastBlock(tail[ending.ciphertext]);
        return AESBlockSize - padOf(plain, AESBlockSize - 1);
    case format::LastBlock::pkcs7:
        break;
    }
    const std::size_t pad = padOf(plain, AESBlockSize);
    if (pad == 0 && ending.known)
        report.paddingUnreadable = true;
    return AESBlockSize - pad;
}

// Where the end of the ciphertext is not known, the file may have been cut
// inside its trailer, of which all but a byte may be left: the ciphertext
// ends then at one of the last block boundaries, and from the block before
// that on (its padding) a block may hold something else than plaintext.
std::size_t firstBlockPerhapsNotPlaintext(std::size_t tailSize, const format::Layout& layout)
{
    const std::size_t mostOfTrailer = layout.trailerSize() - 1;
    if (tailSize <= mostOfTrailer + AESBlockSize)
        return 0;
    const std::size_t earliestEnd =
        (tailSize - mostOfTrailer + AESBlockSize - 1) / AESBlockSize * AESBlockSize;
    return earliestEnd - AESBlockSize;
}

// Decrypts the held-back ciphertext and writes the last block as far as it
// is plaintext.
void finishTail(const std::vector<std::uint8_t>& tail, const format::Header& header, const Ending& ending,
                SalvagingBody& body, SalvageReport& report)
{
    if (ending.ciphertext < AESBlockSize) {
        // No block at all: nothing to write. Version 3 always has one, so a
        // whole file without is a padding fault; a cut one is only cut.
        report.paddingUnreadable = ending.known && header.layout->lastBlock == format::LastBlock::pkcs7;
        return;
    }
    const std::size_t beforeLast = ending.ciphertext - AESBlockSize;
    body.take(tail.data(), beforeLast);
    LastPlain plain;
    body.decryptLast(tail.data() + beforeLast, plain);
    const std::size_t kept = keptOfLast(plain, header, ending, tail, report);
    body.write(plain.data(), kept);
    if (!ending.known) {
        const std::size_t unsureFrom = firstBlockPerhapsNotPlaintext(tail.size(), *header.layout);
        report.unsureAtEnd = unsureFrom > beforeLast ? 0 : beforeLast - unsureFrom + kept;
    }
}

}  // namespace

SalvageReport salvageAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                std::size_t chunkSize, std::uint64_t inputLength)
{
    operations::checkedChunkSize(chunkSize, messages::decryptBufferSize);
    const crypto::EncodedPassword password = crypto::acceptPassword(passw);
    // The trailer and one block more are held back until the input ends: the
    // end, not the length the caller gave, says where the ciphertext stops.
    constexpr std::size_t heldBack = format::version2.trailerSize() + AESBlockSize;
    io::ReadAhead in(fIn, chunkSize, io::ReadAhead::noLimit,
                     std::max(format::lookaheadForHeader, heldBack + AESBlockSize));
    const format::Header header = format::readHeader(in, inputLength, format::everyVersion);
    const crypto::PasswordKey passwordKey = format::passwordKey(header, password, passw);
    const operations::DataKeys keys = operations::unsealDataKeys(in, header, passwordKey);

    SalvageReport report;
    report.version = header.layout->version;
    report.passwordProven = header.layout->hasKeyBlock();
    SalvagingBody body(keys, fOut, chunkSize);
    for (;;) {
        const std::size_t ready = in.available(chunkSize + heldBack);
        if (ready < AESBlockSize + heldBack)
            break;
        const std::size_t blocks = std::min(chunkSize, (ready - heldBack) / AESBlockSize * AESBlockSize);
        const ByteSpan piece = in.next(blocks);
        body.take(piece.data, piece.size);
    }
    std::vector<std::uint8_t> tail(AESBlockSize + heldBack);
    tail.resize(in.read(tail.data(), tail.size()));

    const Ending ending = endOfFile(tail, *header.layout, body, in.position(), report);
    finishTail(tail, header, ending, body, report);
    report.plaintextWritten = body.written();
    return report;
}

}  // namespace vendrillon
