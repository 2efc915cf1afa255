// inspectHeader: what a file's header tells without a password, for every
// version, for hostile extensions and for inputs that are not AES Crypt files.
#include <gtest/gtest.h>

#include "support/EngineHelpers.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
using namespace std::string_view_literals;
using Kind = CipherError::Kind;

namespace vendrillon {

bool operator==(const Extension& a, const Extension& b)
{
    return a.identifier == b.identifier && a.value == b.value && a.hasSeparator == b.hasSeparator
           && a.identifierLength == b.identifierLength && a.valueLength == b.valueLength
           && a.valueAllZero == b.valueAllZero;
}

void PrintTo(const Extension& e, std::ostream* out)
{
    *out << '"' << std::string(e.identifier.begin(), e.identifier.end()).substr(0, 40)
         << (e.hasSeparator ? "\" = \"" : "\"") << std::string(e.value.begin(), e.value.end()).substr(0, 40)
         << "\" (" << e.identifier.size() << " of " << e.identifierLength << ", " << e.value.size() << " of "
         << e.valueLength << (e.valueAllZero ? ", all zero)" : ")");
}

}  // namespace vendrillon

namespace {

constexpr std::string_view password = "Tandemvale";

FileInfo inspect(const Bytes& file, std::uint64_t length)
{
    TricklingSource source(file, 1000);
    return inspectHeader(source, length);
}

std::string refusalOf(const Bytes& file, std::uint64_t length)
{
    try {
        inspect(file, length);
    } catch (const CipherError& error) {
        return error.what();
    }
    return {};
}

// An extension short enough to be kept whole.
Extension extension(std::string_view identifier, std::string_view value)
{
    return {bytesOf(identifier), bytesOf(value), true, identifier.size(), value.size(), false};
}

const Extension engineCreatedBy = extension("CREATED_BY", "Orvelle Tandemvale 2.0.5");
const Extension container{{}, Bytes(127, 0), true, 0, 127, true};  // 128 zero bytes: no identifier

struct Case {
    const char* name;
    Bytes file;
    unsigned version;
    std::vector<Extension> extensions;
    std::optional<std::uint32_t> iterations;
    std::uint64_t ciphertextSize;
    std::optional<std::uint64_t> plaintextSize;
};

std::vector<Case> cases()
{
    std::vector<Case> rows;
    for (const Record& vector : versionAnswers().files) {
        const Bytes file = fromHex(vector.at("file"));
        const std::size_t plain = vector.at("plaintext").size() / 2;
        const unsigned version = static_cast<unsigned>(std::stoul(vector.at("version")));
        if (version == 3)
            rows.push_back({"version 3 vector",
                            file,
                            3,
                            {extension("CREATED_BY", "kat")},
                            static_cast<std::uint32_t>(std::stoul(vector.at("iterations"))),
                            16 * (plain / 16 + 1),
                            std::nullopt});
        else
            rows.push_back({version == 0 ? "version 0 vector" : "version 1 vector",
                            file,
                            version,
                            {},
                            std::nullopt,
                            16 * ((plain + 15) / 16),
                            plain});
    }
    for (const Record& vector : knownAnswers().files) {
        const std::size_t plain = vector.at("plaintext_hex").size() / 2;
        rows.push_back({"version 2 vector",
                        fromHex(vector.at("file_hex")),
                        2,
                        {engineCreatedBy, container},
                        std::nullopt,
                        16 * ((plain + 15) / 16),
                        plain});
    }
    const Bytes small = encryptWithKnownDraws(pattern(43), password);
    rows.push_back({"no extensions", withHeader(small, {}), 2, {}, std::nullopt, 48, 43});
    // Extensions are raw bytes: whatever they hold comes back as it is.
    const Bytes escapes = bytesOf("\x1b]0;owned\x07\0\x1b[2J\x9b"
                                  "31m"sv);
    const Bytes longValue = [] {
        Bytes content = bytesOf("LONG\0"sv);
        content.resize(65535, 'v');
        return content;
    }();
    rows.push_back({"hostile extensions",
                    withHeader(small, {escapes, longValue, bytesOf("NO-SEPARATOR"), Bytes{0}}),
                    2,
                    {{bytesOf("\x1b]0;owned\x07"),
                      bytesOf("\x1b[2J\x9b"
                              "31m"),
                      true, 10, 8, false},
                     {bytesOf("LONG"), Bytes(keptExtensionBytes, 'v'), true, 4, 65530, false},
                     {bytesOf("NO-SEPARATOR"), {}, false, 12, 0, false},
                     {{}, {}, true, 0, 0, false}},
                    std::nullopt,
                    48,
                    43});
    // Only the start of each part is kept; whether a long value is zero
    // padding is told from all of it, not from what is kept.
    const Bytes longIdentifier(65535, 'i');
    const Bytes zeroValue = [] {
        Bytes content = bytesOf("PAD\0"sv);
        content.resize(65535, 0);
        return content;
    }();
    const Bytes zeroValueButItsEnd = [&] {
        Bytes content = zeroValue;
        content.back() = 1;
        return content;
    }();
    const Bytes justKept = [] {
        Bytes content(keptExtensionBytes, 'k');
        content.push_back(0);
        content.resize(content.size() + keptExtensionBytes + 1, 'w');
        return content;
    }();
    rows.push_back({"long parts",
                    withHeader(small, {longIdentifier, zeroValue, zeroValueButItsEnd, justKept}),
                    2,
                    {{Bytes(keptExtensionBytes, 'i'), {}, false, 65535, 0, false},
                     {bytesOf("PAD"), Bytes(keptExtensionBytes, 0), true, 3, 65531, true},
                     {bytesOf("PAD"), Bytes(keptExtensionBytes, 0), true, 3, 65531, false},
                     {Bytes(keptExtensionBytes, 'k'), Bytes(keptExtensionBytes, 'w'), true,
                      keptExtensionBytes, keptExtensionBytes + 1, false}},
                    std::nullopt,
                    48,
                    43});
    return rows;
}

// A version 2 file whose header holds `count` extensions of the largest
// size, made as it is read: the file itself would take hundreds of
// megabytes. Extension k is "X-k", a zero byte and then 'v's.
class ManyExtensionsSource : public ByteSource {
public:
    static constexpr std::size_t largest = 65535;

    ManyExtensionsSource(std::size_t count, const Bytes& ownFile)
        : count_(count)
        , tail_(withoutMagic(withHeader(ownFile, {})))
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        std::size_t copied = 0;
        while (copied < n && (at_ < piece_.size() || nextPiece())) {
            const std::size_t taken = std::min(n - copied, piece_.size() - at_);
            std::copy_n(piece_.begin() + static_cast<std::ptrdiff_t>(at_), taken, out + copied);
            at_ += taken;
            copied += taken;
        }
        position_ += copied;
        return copied;
    }
    std::uint64_t position() const override { return position_; }
    std::uint64_t length() const { return 5 + count_ * (2 + largest) + tail_.size(); }

    static std::string identifier(std::size_t k) { return "X-" + std::to_string(k); }

private:
    // The end of the extensions and the rest of the file.
    static Bytes withoutMagic(const Bytes& file) { return Bytes(file.begin() + 5, file.end()); }

    // The magic and the bytes after it, one extension at a time, then the
    // end of the extensions and the rest of the file.
    bool nextPiece()
    {
        if (made_ == 0) {
            piece_ = bytesOf("AES\x02\x00"sv);
        } else if (made_ <= count_) {
            piece_.assign(2 + largest, 'v');
            piece_[0] = piece_[1] = 0xFF;
            const std::string name = identifier(made_);
            std::copy(name.begin(), name.end(), piece_.begin() + 2);
            piece_[2 + name.size()] = 0;
        } else if (made_ == count_ + 1) {
            piece_ = tail_;
        } else {
            return false;
        }
        ++made_;
        at_ = 0;
        return true;
    }

    std::size_t count_;
    Bytes tail_;
    Bytes piece_;
    std::size_t made_ = 0;
    std::size_t at_ = 0;
    std::uint64_t position_ = 0;
};

// Thousands of extensions of 65,535 bytes: what inspectHeader returns is the
// start of the first few and the count, and neither it nor the decrypting
// and verifying readers hold the extensions while they pass over them.
TEST(ManyExtensions, ReadersKeepMemoryFlatWhateverTheHeaderHolds)
{
    constexpr std::size_t count = 5000;  // 328 MB of extensions
    const Bytes small = encryptWithKnownDraws(pattern(43), password);
    const long peakBefore = peakResidentKiB();
    for (const bool lengthKnown : {true, false}) {
        ManyExtensionsSource source(count, small);
        const FileInfo info = inspectHeader(source, lengthKnown ? source.length() : unknownLength);
        EXPECT_EQ(info.version, 2u);
        EXPECT_EQ(info.extensionCount, count);
        EXPECT_EQ(info.extensions.size(), keptExtensions);
        for (std::size_t k = 1; k <= std::min(keptExtensions, info.extensions.size()); ++k) {
            const std::string name = ManyExtensionsSource::identifier(k);
            EXPECT_EQ(info.extensions[k - 1], (Extension{bytesOf(name), Bytes(keptExtensionBytes, 'v'), true,
                                                         name.size(), 65535 - name.size() - 1, false}))
                << k;
        }
        EXPECT_EQ(info.plaintextSize, lengthKnown ? std::optional<std::uint64_t>(43) : std::nullopt);
    }
    {
        ManyExtensionsSource source(count, small);
        MemorySink sink;
        EXPECT_EQ(decryptAnyVersion(source, sink, password, bufferSize, source.length()), 2u);
        EXPECT_EQ(sink.bytes(), pattern(43));
    }
    {
        ManyExtensionsSource source(count, small);
        EXPECT_EQ(verifyAnyVersion(source, password, bufferSize, unknownLength), 2u);
    }
    // Holding them would take over 300 MB; passing over them, a few chunks.
    EXPECT_LT(peakResidentKiB() - peakBefore, 32 * 1024);
}

// The same header through the two other readers of whole files: salvage
// (from a pipe, at the smallest chunk size too) and re-encryption.
TEST(ManyExtensions, SalvageAndRekeyKeepMemoryFlatWhateverTheHeaderHolds)
{
    constexpr std::size_t count = 5000;
    const Bytes small = encryptWithKnownDraws(pattern(43), password);
    const long peakBefore = peakResidentKiB();
    for (const std::size_t chunkSize : {AESBlockSize, bufferSize}) {
        ManyExtensionsSource source(count, small);
        MemorySink sink;
        EXPECT_TRUE(salvageAnyVersion(source, sink, password, chunkSize, unknownLength).intact());
        EXPECT_EQ(sink.bytes(), pattern(43));
    }
    {
        ManyExtensionsSource source(count, small);
        MemorySink sink;
        EXPECT_EQ(reencryptAnyVersion(source, sink, password, "new", Reencryption{}, source.length()), 2u);
        EXPECT_EQ(decryptAny(sink.bytes(), "new").written, pattern(43));
    }
    EXPECT_LT(peakResidentKiB() - peakBefore, 32 * 1024);
}

TEST(InspectHeader, TellsVersionExtensionsCountAndSizes)
{
    for (const Case& row : cases()) {
        const FileInfo info = inspect(row.file, row.file.size());
        EXPECT_EQ(info.version, row.version) << row.name;
        EXPECT_EQ(info.extensions, row.extensions) << row.name;
        EXPECT_EQ(info.extensionCount, row.extensions.size()) << row.name;
        EXPECT_EQ(info.iterations, row.iterations) << row.name;
        EXPECT_EQ(info.ciphertextSize, row.ciphertextSize) << row.name;
        EXPECT_EQ(info.plaintextSize, row.plaintextSize) << row.name;

        // Without the length, the sizes are unknown; the rest is the same.
        const FileInfo piped = inspect(row.file, unknownLength);
        EXPECT_EQ(piped.version, row.version) << row.name;
        EXPECT_EQ(piped.extensions, row.extensions) << row.name;
        EXPECT_EQ(piped.extensionCount, row.extensions.size()) << row.name;
        EXPECT_EQ(piped.iterations, row.iterations) << row.name;
        EXPECT_FALSE(piped.ciphertextSize || piped.plaintextSize) << row.name;
    }
}

// The final-size byte of versions 1 and 2 and the one in version 0's header
// decide the plaintext size, as they decide what decryption keeps.
TEST(InspectHeader, PlaintextSizeFollowsTheFinalSizeByte)
{
    Bytes v2 = encryptWithKnownDraws(pattern(32), password);
    v2[v2.size() - 33] = 0x11;
    EXPECT_EQ(inspect(v2, v2.size()).plaintextSize, 17u);
    Bytes v0 = fromHex(versionAnswers().files.at(9).at("file"));  // 33 bytes in 3 blocks
    v0[4] = 0x00;
    EXPECT_EQ(inspect(v0, v0.size()).plaintextSize, 48u);
}

TEST(InspectHeader, RefusesWhatTheReaderRefusesBeforeAnyKeyDerivation)
{
    const Bytes v3 = fromHex(versionAnswers().files.at(2).at("file"));
    Bytes hugeCount = v3;
    std::fill_n(hugeCount.begin() + 23, 4, 0xFF);  // behind a CREATED_BY of "kat"
    Bytes version5 = v3;
    version5[3] = 5;
    const struct {
        const char* name;
        Bytes file;
        const char* message;
        Kind kind;
    } refusals[] = {
        {"empty", {}, "File is corrupted or not an AES Crypt (or Vendrillon) file.", Kind::notAesCrypt},
        {"text", bytesOf(std::string(200, 'x')),
         "File is corrupted or not an AES Crypt (or Vendrillon) file.", Kind::notAesCrypt},
        {"version 3 below its minimum", Bytes(v3.begin(), v3.begin() + 154),
         "File is corrupted or not an AES Crypt (or Vendrillon) file.", Kind::notAesCrypt},
        {"version 5", version5, "Vendrillon reads only versions 0 to 3 of the AES Crypt file format.",
         Kind::unknownVersion},
        {"iteration count FFFFFFFF", hugeCount, "Iteration count out of range (file is corrupted).",
         Kind::iterationsOutOfRange},
        {"cut by one byte", Bytes(v3.begin(), v3.end() - 1), "File is corrupted.", Kind::damaged},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(refusalOf(refusal.file, refusal.file.size()), refusal.message) << refusal.name;
        try {
            inspect(refusal.file, refusal.file.size());
        } catch (const CipherError& error) {
            EXPECT_EQ(error.kind(), refusal.kind) << refusal.name;
        }
    }
    // A header whose extension runs past the end fails as the reader does.
    Bytes runaway = bytesOf("AES\x02\x00\xFF\xFF"sv);
    runaway.resize(200, 0);
    EXPECT_EQ(refusalOf(runaway, runaway.size()), "File is corrupted.");
    EXPECT_EQ(refusalOf(runaway, unknownLength), "File is corrupted.");
}

// The count is checked before any key derivation, and both ends of the
// range are taken: inspection says what the reader will do with the file.
TEST(InspectHeader, IterationCountsAreTakenFromOneToFiveMillion)
{
    const Bytes v3 = fromHex(versionAnswers().files.at(2).at("file"));
    constexpr std::size_t countAt = 23;  // behind a CREATED_BY of "kat"
    const struct {
        std::uint32_t count;
        bool taken;
    } counts[] = {
        {0, false},          {minIterations, true}, {maxIterations, true}, {maxIterations + 1, false},
        {0xFFFFFFFF, false},
    };
    for (const auto& row : counts) {
        SCOPED_TRACE(std::to_string(row.count) + " iterations");
        Bytes file = v3;
        for (std::size_t i = 0; i < 4; ++i)
            file[countAt + i] = static_cast<std::uint8_t>(row.count >> (24 - 8 * i));
        for (const Length length : {Length::known, Length::unknown}) {
            const std::uint64_t given = length == Length::known ? file.size() : unknownLength;
            if (row.taken) {
                EXPECT_EQ(inspect(file, given).iterations, row.count);
                continue;
            }
            EXPECT_EQ(refusalOf(file, given), "Iteration count out of range (file is corrupted).");
            // The reader refuses it as early, with the same words.
            EXPECT_EQ(verifyAny(file, password, bufferSize, length).error,
                      "Iteration count out of range (file is corrupted).");
        }
    }
}

}  // namespace
