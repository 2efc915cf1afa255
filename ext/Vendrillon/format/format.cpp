// The header's fields, field by field: the bytes the writers put before the
// ciphertext, and the reader of any version's header, which refuses a
// malformed one before any key is derived and keeps of the extensions only
// what FileInfo shows.
#include "Vendrillon/format/format.h"

#include <algorithm>
#include <cassert>

#include "Vendrillon/messages.h"
#include "Vendrillon/errors.h"
#include "Vendrillon/vendrillon.h"

namespace vendrillon::format {

static_assert(crypto::aesBlockSize == AESBlockSize, "the package's block is the cipher's");

namespace {

using Kind = CipherError::Kind;

// Appends a header field by field.
class HeaderWriter {
public:
    explicit HeaderWriter(std::vector<std::uint8_t>& header)
        : header_(header)
    { }
    void bytes(const std::uint8_t* data, std::size_t n) { header_.insert(header_.end(), data, data + n); }
    void text(std::string_view value)
    {
        bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }
    void byte(std::uint8_t value) { header_.push_back(value); }
    void length(std::size_t value)
    {
        byte(static_cast<std::uint8_t>(value >> 8));
        byte(static_cast<std::uint8_t>(value & 0xFF));
    }
    void count(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            byte(static_cast<std::uint8_t>(value >> shift));
    }
    void zeros(std::size_t n) { header_.insert(header_.end(), n, std::uint8_t{0}); }

private:
    std::vector<std::uint8_t>& header_;
};

void requireAll(std::size_t got, std::size_t wanted)
{
    if (got < wanted)
        throw CipherError(Kind::damaged, messages::corrupted);
}

std::uint32_t bigEndian(const std::uint8_t* bytes, std::size_t n)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The format gives an extension's content as identifier, zero byte, value;
// a content without the zero byte is all identifier. The content comes in
// pieces, of which the start of each part is kept and the rest only counted.
class ExtensionKeeper {
public:
    void take(const ByteSpan& piece)
    {
        const std::uint8_t* at = piece.data;
        const std::uint8_t* const end = piece.data + piece.size;
        if (!inValue_) {
            const std::uint8_t* const separator = std::find(at, end, std::uint8_t{0});
            keepStart(extension_.identifier, at, separator);
            extension_.identifierLength += static_cast<std::size_t>(separator - at);
            if (separator == end)
                return;
            inValue_ = true;
            at = separator + 1;
        }
        keepStart(extension_.value, at, end);
        extension_.valueLength += static_cast<std::size_t>(end - at);
        valueAllZero_ = valueAllZero_ && std::all_of(at, end, [](std::uint8_t byte) { return byte == 0; });
    }
    Extension finish()
    {
        extension_.hasSeparator = inValue_;
        extension_.valueAllZero = extension_.valueLength > 0 && valueAllZero_;
        return std::move(extension_);
    }

private:
    static void keepStart(std::vector<std::uint8_t>& kept, const std::uint8_t* from, const std::uint8_t* to)
    {
        const std::size_t room = keptExtensionBytes - kept.size();
        kept.insert(kept.end(), from, from + std::min(room, static_cast<std::size_t>(to - from)));
    }

    Extension extension_;
    bool inValue_ = false;
    bool valueAllZero_ = true;
};

// Passes over `size` bytes of content in the reader's pieces (a lending
// source lends them, and nothing is copied), keeping what is shown of it.
Extension keptOfExtension(io::ReadAhead& in, std::size_t size)
{
    ExtensionKeeper keeper;
    while (size > 0) {
        const ByteSpan piece = in.next(size);
        if (piece.size == 0)
            break;
        keeper.take(piece);
        size -= piece.size;
    }
    return keeper.finish();
}

// Extensions carry nothing the reader needs, and a header may hold any
// number of them: what is kept for `info` stays bounded, the rest is passed
// over. An overrunning one is caught by the next field's read.
void readExtensions(io::ReadAhead& in, FileInfo* info)
{
    for (;;) {
        std::array<std::uint8_t, 2> length{};
        requireAll(in.read(length.data(), length.size()), length.size());
        const std::size_t size = bigEndian(length.data(), length.size());
        if (size == 0)
            return;
        if (info != nullptr && info->extensionCount < keptExtensions)
            info->extensions.push_back(keptOfExtension(in, size));
        else
            in.skip(size);
        if (info != nullptr)
            ++info->extensionCount;
    }
}

// Checked before any key derivation: a hostile count could make the reader
// spin for hours.
std::uint32_t readIterationCount(io::ReadAhead& in)
{
    std::array<std::uint8_t, 4> count{};
    requireAll(in.read(count.data(), count.size()), count.size());
    const std::uint32_t iterations = bigEndian(count.data(), count.size());
    if (iterations < minIterations || iterations > maxIterations)
        throw CipherError(Kind::iterationsOutOfRange, messages::fileIterationsOutOfRange);
    return iterations;
}

const Layout& acceptedLayout(std::uint8_t version, const Acceptance& accepts)
{
    if (version < accepts.firstVersion || version > accepts.lastVersion)
        throw CipherError(accepts.otherVersionKind, accepts.otherVersionMessage);
    return layouts[version];
}

}  // namespace

std::vector<std::uint8_t> writerHeader(const Layout& layout, std::string_view createdBy,
                                       std::uint32_t iterations, const crypto::OuterIv& outerIv,
                                       const KeyBlock& keyBlock, const std::uint8_t* keyBlockHmac)
{
    assert(layout.hasExtensions() && layout.hasKeyBlock());
    std::vector<std::uint8_t> header;
    HeaderWriter out(header);
    out.bytes(magic.data(), magic.size());
    out.byte(layout.version);
    out.byte(0);  // reserved
    out.length(createdByIdentifier.size() + 1 + createdBy.size());
    out.text(createdByIdentifier);
    out.byte(0);
    out.text(createdBy);
    if (!layout.hasIterationCount()) {
        // Room that another tool may fill in place without rewriting the
        // file. Version 3 writers leave it out.
        out.length(containerExtensionSize);
        out.zeros(containerExtensionSize);
    }
    out.length(0);  // end of extensions
    if (layout.hasIterationCount())
        out.count(iterations);
    out.bytes(outerIv.data(), outerIv.size());
    out.bytes(keyBlock.data(), keyBlock.size());
    out.bytes(keyBlockHmac, hmacSize);
    return header;
}

bool inputShorterThan(io::ReadAhead& in, std::uint64_t inputLength, std::uint64_t n)
{
    if (inputLength != unknownLength)
        return inputLength < n;
    const std::uint64_t position = in.position();
    return position < n && in.available(static_cast<std::size_t>(n - position)) < n - position;
}

Header readHeader(io::ReadAhead& in, std::uint64_t inputLength, const Acceptance& accepts, FileInfo* info)
{
    std::array<std::uint8_t, 3> start{};
    const std::size_t got = in.read(start.data(), start.size());
    if (got < start.size() || start != magic || inputShorterThan(in, inputLength, accepts.minimumSize()))
        throw CipherError(Kind::notAesCrypt, messages::notAesCrypt);

    std::uint8_t version = 0;
    requireAll(in.read(&version, 1), 1);
    Header header;
    header.layout = &acceptedLayout(version, accepts);
    if (inputShorterThan(in, inputLength, header.layout->minimumSize()))
        throw CipherError(Kind::notAesCrypt, messages::notAesCrypt);

    // Version 0's final-size byte; a reserved byte of any value (and even its
    // absence) in the others.
    in.read(&header.sizeByte, 1);
    if (header.layout->hasExtensions())
        readExtensions(in, info);
    if (header.layout->hasIterationCount())
        header.iterations = readIterationCount(in);
    requireAll(in.read(header.outerIv.data(), header.outerIv.size()), header.outerIv.size());
    return header;
}

crypto::PasswordKey passwordKey(const Header& header, const crypto::EncodedPassword& password,
                                std::string_view utf8Password)
{
    if (header.layout->hasIterationCount())
        return crypto::pbkdf2(utf8Password, header.outerIv, header.iterations);
    return crypto::stretch(password, header.outerIv);
}

crypto::Secret<hmacSize> keyBlockHmac(const Layout& layout, const crypto::PasswordKey& passwordKey,
                                      const KeyBlock& keyBlock)
{
    crypto::HmacSha256 mac(passwordKey.data(), passwordKey.size());
    mac.update(keyBlock.data(), keyBlock.size());
    if (layout.keyBlockHmacCoversVersion())
        mac.update(&layout.version, 1);
    return mac.finish();
}

StoredKeyBlock readKeyBlock(io::ReadAhead& in)
{
    StoredKeyBlock stored;
    requireAll(in.read(stored.keyBlock.data(), stored.keyBlock.size()), stored.keyBlock.size());
    requireAll(in.read(stored.hmac.data(), stored.hmac.size()), stored.hmac.size());
    return stored;
}

}  // namespace vendrillon::format
