/*
 * Writes the exact header this engine puts before the ciphertext and reads any writer's header up
 * to the key block. writerHeader fills a fixed-size array through HeaderWriter, whose single
 * cursor moves forward field by field. readPreamble and then readKeyBlock must run in that order
 * on the same ReadAhead, because each starts where the last one stopped. Once the magic has
 * matched, a short read becomes a damaged-file CipherError through requireAll.
 */
#include "Vendrillon/crypto/format.h"

#include <algorithm>
#include <cassert>

#include "Vendrillon/crypto/messages.h"
#include "Vendrillon/errors.h"

namespace vendrillon::format {
namespace {

// Appends bytes to a fixed-size header, field by field.
class HeaderWriter {
public:
    explicit HeaderWriter(WriterHeader& header)
        : header_(header)
    { }
    // Nothing here checks the cursor against the array's size; only the assert at the end of
    // writerHeader compares the total.
    void bytes(const std::uint8_t* data, std::size_t n)
    {
        std::copy(data, data + n, header_.begin() + at_);
        at_ += n;
    }
    void text(std::string_view value)
    {
        bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }
    void byte(std::uint8_t value) { bytes(&value, 1); }
    // Two bytes, big-endian, with only the low 16 bits kept: 300 becomes 0x01, 0x2C.
    void length(std::size_t value)
    {
        byte(static_cast<std::uint8_t>(value >> 8));
        byte(static_cast<std::uint8_t>(value & 0xFF));
    }
    void zeros(std::size_t n)
    {
        std::fill_n(header_.begin() + at_, n, std::uint8_t{0});
        at_ += n;
    }
    std::size_t written() const noexcept { return at_; }

private:
    WriterHeader& header_;
    std::size_t at_ = 0;
};

// Any short read after the magic means a truncated or damaged file, not a file of some other kind.
void requireAll(std::size_t got, std::size_t wanted)
{
    if (got < wanted)
        throw CipherError(CipherError::Kind::damaged, messages::corrupted);
}

}  // namespace

WriterHeader writerHeader(const crypto::OuterIv& outerIv, const std::uint8_t* keyBlock,
                          const std::uint8_t* keyBlockHmac)
{
    WriterHeader header{};
    HeaderWriter out(header);
    out.bytes(magic.data(), magic.size());
    out.byte(formatVersion);
    out.byte(0);  // reserved
    // The extension's size is the identifier, a zero separator and the value: 10 + 1 + 24 = 35
    // bytes.
    out.length(createdByIdentifier.size() + 1 + createdByValue.size());
    out.text(createdByIdentifier);
    out.byte(0);
    out.text(createdByValue);
    // Room that another tool may fill in place without rewriting the file.
    out.length(containerExtensionSize);
    out.zeros(containerExtensionSize);
    out.length(0);  // end of extensions
    out.bytes(outerIv.data(), outerIv.size());
    out.bytes(keyBlock, keyBlockSize);
    out.bytes(keyBlockHmac, hmacSize);
    // The fields add up to writerHeaderSize (270) only if the constants in format.h still agree
    // with these writes.
    assert(out.written() == header.size());
    return header;
}

crypto::OuterIv readPreamble(crypto::ReadAhead& in, std::uint64_t inputLength)
{
    std::array<std::uint8_t, 3> start{};
    const std::size_t got = in.read(start.data(), start.size());
    // A file that starts with the right magic but is shorter than minimumFileSize is still
    // reported as not AES Crypt.
    if (got < start.size() || start != magic || inputLength < minimumFileSize)
        throw CipherError(CipherError::Kind::notAesCrypt, messages::notAesCrypt);

    std::uint8_t version = 0;
    requireAll(in.read(&version, 1), 1);
    if (version != formatVersion)
        throw CipherError(CipherError::Kind::unsupportedVersion, messages::wrongVersion);

    in.skip(1);  // reserved: any value, and even its absence, is accepted here

    // Extensions carry nothing this reader needs; an overrunning one is
    // caught by the next field's read.
    for (;;) {
        std::array<std::uint8_t, 2> length{};
        requireAll(in.read(length.data(), length.size()), length.size());
        // Big-endian: bytes 0x00, 0x80 give 128, and a zero size ends the list.
        const std::size_t size = (std::size_t{length[0]} << 8) | length[1];
        if (size == 0)
            break;
        in.skip(size);
    }

    crypto::OuterIv outerIv{};
    requireAll(in.read(outerIv.data(), outerIv.size()), outerIv.size());
    return outerIv;
}

StoredKeyBlock readKeyBlock(crypto::ReadAhead& in)
{
    StoredKeyBlock stored;
    requireAll(in.read(stored.keyBlock.data(), stored.keyBlock.size()), stored.keyBlock.size());
    requireAll(in.read(stored.hmac.data(), stored.hmac.size()), stored.hmac.size());
    return stored;
}

}  // namespace vendrillon::format
