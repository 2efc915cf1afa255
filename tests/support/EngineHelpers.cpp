/*
 * Test helpers for the stream cipher: hex and pattern byte builders, test doubles (FixedRandom,
 * TricklingSource, FailingSource, FailingSink) that hand out fixed draws, trickle input, or fail
 * at a set byte count, and wrappers that run encryption, decryption or verification over in-memory
 * streams. The decrypt and verify wrappers go through outcomeOf, which returns a CipherError as
 * data in an Outcome, along with whatever reached the sink, instead of throwing it. withHeader
 * rebuilds a file around extension blocks. A small JSON reader loads the known-answer vectors once
 * per path and caches them in function-local statics.
 */
#include "support/EngineHelpers.h"

#include "Vendrillon/format/format.h"
#include "Vendrillon/operations/writers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>

namespace tandemvale::testsupport {

using namespace vendrillon;

// Two hex digits per byte, high digit first, either case: "0aFf" gives {0x0a, 0xff}. An empty
// string gives no bytes. A non-hex digit throws invalid_argument.
Bytes fromHex(std::string_view hex)
{
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("not a hex digit");
    };
    // Rejecting odd lengths first keeps hex[i + 1] in range in the loop.
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length");
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Byte i is the low 8 bits of i*31 + i/251. Example: i=1 gives 31, and i=251 gives 7782 mod 256 =
// 102. The i/251 term shifts the sequence after every 251 bytes.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bytes;
}

// Hands out stored bytes in order and records each draw's size. When fewer than n remain, it
// throws a libraryFailure CipherError before copying, so nothing is consumed. Since used_ never
// exceeds the size, the subtraction cannot wrap.
void FixedRandom::fill(std::uint8_t* out, std::size_t n)
{
    if (bytes_.size() - used_ < n)
        throw CipherError(CipherError::Kind::libraryFailure, "FixedRandom ran out of draws");
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), n, out);
    used_ += n;
    drawSizes_.push_back(n);
}

// 64 bytes counting 0 to 63, the draws that every knownDraws() source starts from.
Bytes knownDrawBytes()
{
    Bytes draws(64);
    for (std::size_t i = 0; i < draws.size(); ++i)
        draws[i] = static_cast<std::uint8_t>(i);
    return draws;
}

FixedRandom knownDraws()
{
    return FixedRandom(knownDrawBytes());
}

// Returns at most step_ bytes per call and counts every call, including those that return 0 once
// the bytes run out.
std::size_t TricklingSource::read(std::uint8_t* out, std::size_t n)
{
    ++reads_;
    const std::size_t got = std::min({n, step_, bytes_.size() - position_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, out);
    position_ += got;
    return got;
}

// Reads are capped so they never pass good_ bytes; the call after that throws IoError. Example:
// good_=10 with n=8 gives 8, then 2, then throws.
std::size_t FailingSource::read(std::uint8_t* out, std::size_t n)
{
    if (source_.position() >= good_)
        throw IoError("test source failed");
    return source_.read(out, std::min<std::size_t>(n, good_ - source_.position()));
}

// Discards the data. A write larger than the room left throws without reducing room_, and a write
// that fits exactly leaves zero.
void FailingSink::write(const std::uint8_t*, std::size_t n)
{
    if (n > room_)
        throw IoError("test sink is full");
    room_ -= n;
}

Bytes encrypt(const Bytes& plain, std::string_view password, std::size_t chunkSize)
{
    MemorySource source(plain);
    MemorySink sink;
    encryptStream(source, sink, password, chunkSize);
    return sink.bytes();
}

StreamOptions inPipeline(std::size_t chunkSize)
{
    return {chunkSize, StreamOptions::Threads::pipeline};
}

// Both sources are built, but only one is read: lent reads through MemorySource, otherwise
// 1000-byte trickles. Fixed draws make the output repeat from run to run.
Bytes encryptWithKnownDraws(const Bytes& plain, std::string_view password, std::size_t chunkSize, Feed feed,
                            Threads threads)
{
    MemorySource lender(plain);
    TricklingSource reader(plain, 1000);
    ByteSource& source = feed == Feed::lent ? static_cast<ByteSource&>(lender) : reader;
    MemorySink sink;
    FixedRandom draws = knownDraws();
    if (threads == Threads::pipeline)
        encryptStreamParallel(source, sink, password, inPipeline(chunkSize), draws);
    else
        encryptStream(source, sink, password, chunkSize, draws);
    return sink.bytes();
}

namespace {

// Runs `read` (source, sink) -> version on `file` and records how it ended.
template <typename Read>
Outcome outcomeOf(const Bytes& file, Feed feed, Read&& read)
{
    // Only CipherError is caught; IoError from the failing doubles and any other exception reach
    // the caller. written keeps whatever the sink received, even after an error.
    MemorySource lender(file);
    TricklingSource reader(file, 1000);
    ByteSource& source = feed == Feed::lent ? static_cast<ByteSource&>(lender) : reader;
    MemorySink sink;
    Outcome outcome;
    try {
        outcome.version = read(source, sink);
    } catch (const CipherError& error) {
        outcome.error = error.what();
        outcome.kind = error.kind();
    }
    outcome.written = sink.bytes();
    return outcome;
}

}  // namespace

// inputLength defaults to the file's size. The lambda reports 2 as the version because these calls
// return none.
Outcome decrypt(const Bytes& file, std::string_view password, std::size_t chunkSize,
                std::optional<std::uint64_t> inputLength, Feed feed, Threads threads)
{
    return outcomeOf(file, feed, [&](ByteSource& source, ByteSink& sink) {
        const std::uint64_t length = inputLength.value_or(file.size());
        if (threads == Threads::pipeline)
            decryptStreamParallel(source, sink, password, length, inPipeline(chunkSize));
        else
            decryptStream(source, sink, password, chunkSize, length);
        return 2u;
    });
}

Outcome decryptAny(const Bytes& file, std::string_view password, std::size_t chunkSize, Length length,
                   Feed feed, Threads threads)
{
    return outcomeOf(file, feed, [&](ByteSource& source, ByteSink& sink) {
        // unknownLength is passed when the length is to be treated as not known.
        const std::uint64_t inputLength = length == Length::known ? file.size() : unknownLength;
        if (threads == Threads::pipeline)
            return decryptAnyVersionParallel(source, sink, password, inputLength, inPipeline(chunkSize));
        return decryptAnyVersion(source, sink, password, chunkSize, inputLength);
    });
}

Outcome verifyAny(const Bytes& file, std::string_view password, std::size_t chunkSize, Length length,
                  Feed feed)
{
    // Verification reads only, so the sink stays empty and written comes back empty.
    return outcomeOf(file, feed, [&](ByteSource& source, ByteSink&) {
        return verifyAnyVersion(source, password, chunkSize,
                                length == Length::known ? file.size() : unknownLength);
    });
}

Bytes encryptV3WithKnownDraws(const Bytes& plain, std::string_view password, std::uint32_t iterations,
                              std::size_t chunkSize, std::string_view createdBy)
{
    MemorySource source(plain);
    MemorySink sink;
    FixedRandom draws = knownDraws();
    operations::encryptStreamV3(source, sink, password, chunkSize, iterations, draws, createdBy);
    return sink.bytes();
}

// ru_maxrss is the peak for the whole process so far, not the current use, so it never goes down
// between calls.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Layout: 'A','E','S', version 2, the reserved byte, then each extension as a two-byte length
// (high byte first) and its bytes, a 00 00 end marker, then ownFile from outerIvAt on. Example: a
// 3-byte extension adds 00 03 and its three bytes.
Bytes withHeader(const Bytes& ownFile, const std::vector<Bytes>& extensions, std::uint8_t reserved)
{
    Bytes file{'A', 'E', 'S', 2, reserved};
    for (const Bytes& extension : extensions) {
        file.push_back(static_cast<std::uint8_t>(extension.size() >> 8));
        file.push_back(static_cast<std::uint8_t>(extension.size() & 0xFF));
        file.insert(file.end(), extension.begin(), extension.end());
    }
    file.push_back(0);
    file.push_back(0);
    file.insert(file.end(), ownFile.begin() + outerIvAt, ownFile.end());
    return file;
}

namespace {

// Just enough JSON for the vectors file: an object of arrays of objects whose
// values are all strings without escapes.
class VectorsParser {
public:
    explicit VectorsParser(std::string text)
        : text_(std::move(text))
    { }

    // Each top-level key holds either a string note, which is skipped, or an array of records.
    // "stretch" fills answers.stretch and every other key fills files. An empty object or an empty
    // array throws, because a key or '{' is always expected first.
    KnownAnswers parse()
    {
        KnownAnswers answers;
        expect('{');
        do {
            const std::string name = string();
            expect(':');
            skipSpace();
            // continue in a do-while jumps to the take(',') test, so a note followed by a comma
            // moves on to the next key.
            if (at_ < text_.size() && text_[at_] == '"') {
                string();  // a note for people
                continue;
            }
            auto& records = name == "stretch" ? answers.stretch : answers.files;
            expect('[');
            do
                records.push_back(record());
            while (take(','));
            expect(']');
        } while (take(','));
        expect('}');
        return answers;
    }

private:
    // A duplicate key overwrites the earlier value, so the last one wins.
    Record record()
    {
        Record fields;
        expect('{');
        do {
            std::string key = string();
            expect(':');
            fields[key] = scalar();
        } while (take(','));
        expect('}');
        return fields;
    }
    // A string, or a whole number kept as its digits.
    std::string scalar()
    {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '"')
            return string();
        const std::size_t start = at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
            ++at_;
        if (start == at_)
            throw std::runtime_error("vectors: expected a string or a number");
        return text_.substr(start, at_ - start);
    }
    std::string string()
    {
        expect('"');
        const auto end = text_.find('"', at_);
        if (end == std::string::npos)
            throw std::runtime_error("unterminated string in vectors");
        std::string value = text_.substr(at_, end - at_);
        at_ = end + 1;
        return value;
    }
    void skipSpace()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Skips whitespace first, so every token may be preceded by spaces or newlines.
    bool take(char c)
    {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!take(c))
            throw std::runtime_error(std::string("vectors: expected ") + c);
    }

    std::string text_;
    std::size_t at_ = 0;
};

// Reads the whole file into memory before parsing.
KnownAnswers readAnswers(const char* path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot open ") + path);
    std::stringstream text;
    text << in.rdbuf();
    return VectorsParser(text.str()).parse();
}

}  // namespace

// The static is built on the first call only. If reading or parsing throws, the exception reaches
// that caller, and the next call tries again.
const KnownAnswers& knownAnswers()
{
    static const KnownAnswers answers = readAnswers(KAT_VECTORS_PATH);
    return answers;
}

const KnownAnswers& versionAnswers()
{
    static const KnownAnswers answers = readAnswers(KAT_VERSIONS_PATH);
    return answers;
}

}  // namespace tandemvale::testsupport
