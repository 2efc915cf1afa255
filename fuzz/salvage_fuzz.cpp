// libFuzzer target for salvage, at every chunk size the engine takes (the
// second byte picks it). Two kinds of input, chosen by bit 0 of the first:
//  - raw: the rest is the file. Whatever decryption accepts, salvage
//    reports intact with the same bytes, and only that; from a pipe (no
//    length, a few bytes per read) it reports and writes the same; it
//    refuses only what decryption refuses, and never writes more than the
//    input holds.
//  - made: the rest is a plaintext, encrypted into the version that bits
//    1-2 pick, then one byte changed and the end cut as the control bytes
//    say. Untouched, salvage gives the plaintext and says intact; a changed
//    byte spoils at most the two blocks it touches; a cut gives a prefix.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzFiles.h"

namespace {

using fuzzfiles::Bytes;
using vendrillon::AESBlockSize;

// Hands out at most a few bytes per read, as a pipe may.
class TricklingSource : public vendrillon::ByteSource {
public:
    TricklingSource(const Bytes& bytes, std::size_t step)
        : bytes_(bytes)
        , step_(step)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        const std::size_t got = std::min({n, step_, bytes_.size() - position_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, out);
        position_ += got;
        return got;
    }
    std::uint64_t position() const override { return position_; }

private:
    const Bytes& bytes_;
    std::size_t step_;
    std::size_t position_ = 0;
};

struct Salvaged {
    bool refused = false;
    std::string error;
    vendrillon::SalvageReport report;
    Bytes written;
};

Salvaged salvage(vendrillon::ByteSource& source, std::size_t chunkSize, std::uint64_t length)
{
    vendrillon::MemorySink sink;
    Salvaged salvaged;
    try {
        salvaged.report = vendrillon::salvageAnyVersion(source, sink, fuzzfiles::password, chunkSize, length);
    } catch (const vendrillon::CipherError& error) {
        salvaged.refused = true;
        salvaged.error = error.what();
    }
    salvaged.written = sink.bytes();
    return salvaged;
}

bool sameReport(const vendrillon::SalvageReport& a, const vendrillon::SalvageReport& b)
{
    return a.version == b.version && a.passwordProven == b.passwordProven
           && a.dataHmacMismatch == b.dataHmacMismatch && a.cutAt == b.cutAt && a.trailer == b.trailer
           && a.paddingUnreadable == b.paddingUnreadable && a.plaintextWritten == b.plaintextWritten;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Salvages `file` from memory with its length and from a pipe without it,
// checks the two agree and that salvage agrees with decryption.
Salvaged salvageChecked(const Bytes& file, std::size_t chunkSize, std::uint8_t step)
{
    vendrillon::MemorySource whole(file);
    const Salvaged salvaged = salvage(whole, chunkSize, file.size());
    TricklingSource pipe(file, std::size_t{step} % 64 + 1);
    const Salvaged piped = salvage(pipe, chunkSize, vendrillon::unknownLength);
    require(salvaged.refused == piped.refused && salvaged.error == piped.error
            && salvaged.written == piped.written);

    vendrillon::MemorySource again(file);
    vendrillon::MemorySink sink;
    bool decrypted = true;
    try {
        vendrillon::decryptAnyVersion(again, sink, fuzzfiles::password, vendrillon::bufferSize, file.size());
    } catch (const vendrillon::CipherError&) {
        decrypted = false;
    }
    if (salvaged.refused) {
        require(salvaged.written.empty() && !decrypted);
        return salvaged;
    }
    require(sameReport(salvaged.report, piped.report));
    require(salvaged.report.plaintextWritten == salvaged.written.size());
    require(salvaged.written.size() <= file.size());
    require(decrypted == salvaged.report.intact());
    if (decrypted)
        require(salvaged.written == sink.bytes());
    return salvaged;
}

bool agreeOutside(const Bytes& a, const Bytes& b, std::size_t spoiltFrom, std::size_t spoiltTo)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i] && (i < spoiltFrom || i >= spoiltTo))
            return false;
    return true;
}

// Made mode: position (2 bytes), XOR mask, cut, then the plaintext.
void checkMade(const std::uint8_t* data, std::size_t size, unsigned version, std::size_t chunkSize)
{
    if (size < 4)
        return;
    const Bytes plain(data + 4, data + size);
    const fuzzfiles::MadeFile made = fuzzfiles::fileOf(version, plain);
    Bytes file = made.bytes;
    const std::size_t changedAt = (std::size_t{data[0]} << 8 | data[1]) % file.size();
    const std::uint8_t mask = data[2];
    file[changedAt] ^= mask;
    file.resize(file.size() - std::min<std::size_t>(data[3], file.size()));
    const bool cut = file.size() < made.bytes.size();
    const bool changed = mask != 0 && changedAt < file.size();

    const Salvaged salvaged = salvageChecked(file, chunkSize, data[1]);
    if (!changed && !cut) {
        require(!salvaged.refused && salvaged.report.intact() && salvaged.written == plain);
        return;
    }
    // Header and key block: a refusal, or (version 0, or an extension)
    // anything at all.
    if (changedAt < made.ciphertextAt && changed)
        return;
    if (salvaged.refused) {
        // Only a file cut below the least its version takes is refused.
        require(cut && file.size() < made.ciphertextAt + made.bytes.size() - made.trailerAt + 16);
        return;
    }
    // Versions 1 and 2 keep the last block's length where no HMAC covers
    // it: changed, it moves the end within the last block, unnoticed.
    const bool finalSizeChanged = changed && (version == 1 || version == 2) && changedAt == made.trailerAt;
    require(finalSizeChanged || !salvaged.report.intact());
    const Bytes& written = salvaged.written;
    if (!changed) {
        require(written.size() <= plain.size() && std::equal(written.begin(), written.end(), plain.begin()));
        return;
    }
    // The changed byte's block and the next (the final-size byte and the
    // data HMAC touch the last block at most); the end of a file both cut
    // and changed is not known, and up to a trailer's length past the
    // ciphertext may follow the plaintext.
    const std::size_t ciphertextSize = made.trailerAt - made.ciphertextAt;
    const std::size_t spoiltBlock = std::min(changedAt, made.trailerAt) - made.ciphertextAt;
    const std::size_t spoiltFrom =
        std::min(spoiltBlock / AESBlockSize * AESBlockSize, ciphertextSize - AESBlockSize);
    require(agreeOutside(written, plain, spoiltFrom, spoiltFrom + 2 * AESBlockSize));
    if (!cut)
        require(written.size() >= std::min(plain.size(), spoiltFrom) && written.size() <= ciphertextSize);
    else
        require(written.size() <= ciphertextSize + 2 * AESBlockSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t control = data[0];
    const std::size_t chunkSize = fuzzfiles::chunkSizeOf(data[1]);
    if ((control & 1) == 0)
        salvageChecked(Bytes(data + 2, data + size), chunkSize, control);
    else
        checkMade(data + 2, size - 2, (control >> 1) & 3, chunkSize);
    return 0;
}
