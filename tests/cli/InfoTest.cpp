// --info: the lines it prints for the shared vectors of every version, for
// files with foreign and hostile extensions, and its refusals of files that
// are not AES Crypt files, from named files and from a pipe; it asks no
// password.
#include <gtest/gtest.h>

#include <fstream>

#include "support/EngineHelpers.h"
#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

using namespace std::string_view_literals;
using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::fromHex;

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The lines every description ends with.
std::string tail(const std::string& keyDerivation, const std::string& ciphertext,
                 const std::string& plaintext)
{
    return "  Key derivation:  " + keyDerivation + "\n  Ciphertext size: " + ciphertext
           + "\n  Plaintext size:  " + plaintext + "\n";
}

std::string bytes(std::size_t count)
{
    return std::to_string(count) + " bytes";
}

std::string blocksFor(std::size_t plain)
{
    return bytes(16 * ((plain + 15) / 16));
}

struct Described {
    std::string name;
    Bytes file;
    std::string lines;  // after the name's line
};

// One row per shared vector, versions 0 to 3: what the files tell is known
// from the vectors themselves (version, iteration count, plaintext length).
std::vector<Described> sharedVectors()
{
    std::vector<Described> rows;
    const std::string sha256 = "8192 SHA-256 rounds";
    for (const testsupport::Record& vector : testsupport::versionAnswers().files) {
        const std::size_t plain = vector.at("plaintext").size() / 2;
        const std::string version = vector.at("version");
        const std::string name =
            "v" + version + "-" + std::to_string(plain) + "-" + std::to_string(rows.size()) + ".aes";
        if (version == "3")
            rows.push_back({name, fromHex(vector.at("file")),
                            "  Format version:  3\n  Extension 1:     \"CREATED_BY\" = \"kat\"\n"
                                + tail("PBKDF2-HMAC-SHA512, " + vector.at("iterations") + " iterations",
                                       bytes(16 * (plain / 16 + 1)), "unknown")});
        else
            rows.push_back({name, fromHex(vector.at("file")),
                            "  Format version:  " + version + "\n  Extensions:      none\n"
                                + tail(sha256, blocksFor(plain), bytes(plain))});
    }
    for (const testsupport::Record& vector : testsupport::knownAnswers().files) {
        const std::size_t plain = vector.at("plaintext_hex").size() / 2;
        rows.push_back({"v2-" + std::to_string(plain) + ".aes", fromHex(vector.at("file_hex")),
                        "  Format version:  2\n"
                        "  Extension 1:     \"CREATED_BY\" = \"Orvelle Tandemvale 2.0.5\"\n"
                        "  Extension 2:     \"\" = (127 zero bytes)\n"
                            + tail(sha256, blocksFor(plain), bytes(plain))});
    }
    return rows;
}

// A small version 2 file whose extensions another writer, or an attacker,
// chose; extensions are not authenticated, so such a file still decrypts.
Bytes withExtensions(const std::vector<Bytes>& extensions)
{
    return testsupport::withHeader(testsupport::encryptWithKnownDraws(testsupport::pattern(43), "pw"),
                                   extensions);
}

std::vector<Described> foreignAndHostileExtensions()
{
    const std::string small = tail("8192 SHA-256 rounds", "48 bytes", "43 bytes");
    Bytes longValue = bytesOf("LONG\0"sv);
    longValue.resize(5 + 65530, 'v');
    longValue[5 + 200] = '\x1b';  // past the cut: never shown
    return {
        {"foreign.aes",
         withExtensions(
             {bytesOf("CREATED_BY\0aescrypt 4.1 (Z\xC3\xBCrich)"sv), bytesOf("KEY=V\0with \"quotes\""sv)}),
         "  Format version:  2\n"
         "  Extension 1:     \"CREATED_BY\" = \"aescrypt 4.1 (Z\\xC3\\xBCrich)\"\n"
         "  Extension 2:     \"KEY=V\" = \"with \\\"quotes\\\"\"\n"
             + small},
        {"escapes.aes",
         withExtensions({bytesOf("\x1b]0;owned\x07\0\x1b[2J\x9b"
                                 "31m\r\\x41\n"sv)}),
         "  Format version:  2\n"
         "  Extension 1:     \"\\x1B]0;owned\\x07\" = \"\\x1B[2J\\x9B31m\\x0D\\\\x41\\x0A\"\n"
             + small},
        {"long.aes", withExtensions({longValue}),
         "  Format version:  2\n"
         "  Extension 1:     \"LONG\" = \""
             + std::string(200, 'v') + "\"... (65530 bytes; the first 200 shown)\n" + small},
        {"no-separator.aes", withExtensions({bytesOf("NO-SEPARATOR"sv), Bytes{0}, bytesOf("\0\0\0"sv)}),
         "  Format version:  2\n"
         "  Extension 1:     \"NO-SEPARATOR\" (no NUL separator, so no value)\n"
         "  Extension 2:     \"\" = \"\"\n"
         "  Extension 3:     \"\" = (2 zero bytes)\n"
             + small},
    };
}

void expectOnlyPrintableLines(const std::string& text)
{
    for (char c : text)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "byte " << int(static_cast<unsigned char>(c));
}

TEST_F(ToolTest, InfoDescribesTheSharedVectorsOfEveryVersion)
{
    std::vector<Described> rows = sharedVectors();
    for (Described& row : foreignAndHostileExtensions())
        rows.push_back(std::move(row));
    for (const Described& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder / row.name;
        writeFile(path, textOf(row.file));
        const Outcome outcome = runTool({"--info", path});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, path + "\n" + row.lines);
        expectOnlyPrintableLines(outcome.out);
    }
    EXPECT_TRUE(prompt.asked.empty());
}

// From a pipe the engine reads the header only: the sizes are unknown, the
// rest is as from the file.
TEST_F(ToolTest, InfoReadsStandardInput)
{
    for (const Described& row : sharedVectors()) {
        SCOPED_TRACE(row.name);
        standardInput = textOf(row.file);
        const Outcome outcome = runTool({"--info", "-"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        const std::string unknownSizes = "  Ciphertext size: unknown\n  Plaintext size:  unknown\n";
        const std::string lines = row.lines.substr(0, row.lines.find("  Ciphertext size:")) + unknownSizes;
        EXPECT_EQ(outcome.out, "-\n" + lines);
    }
}

TEST_F(ToolTest, InfoRefusesWhatIsNotAnAesCryptFileAndGoesOn)
{
    const Bytes v3 = fromHex(testsupport::versionAnswers().files.at(2).at("file"));
    Bytes version5 = v3;
    version5[3] = 5;
    Bytes runaway = bytesOf("AES\x02\x00\xFF\xFF"sv);  // an extension longer than the file
    runaway.resize(200, 0);
    const std::string notAesCrypt = "File is corrupted or not an AES Crypt (or Vendrillon) file.";
    const struct {
        const char* name;
        std::string content;
        std::string message;
        bool headerTellsFromAPipe;  // else the damage lies past the header
    } cases[] = {
        {"empty", "", notAesCrypt, true},
        {"text", std::string(300, 't'), notAesCrypt, true},
        {"AES and little else", "AES\x02", notAesCrypt, true},
        {"version 5", textOf(version5), "Vendrillon reads only versions 0 to 3 of the AES Crypt file format.",
         true},
        {"cut short", textOf(Bytes(v3.begin(), v3.end() - 1)), "File is corrupted.", false},
        {"runaway extension", textOf(runaway), "File is corrupted.", true},
    };
    const std::string good = folder / "good.aes";
    writeFile(good, textOf(v3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = folder / "bad";
        writeFile(bad, c.content);
        const Outcome outcome = runTool({"--info", good, bad, good});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, bad + ": " + c.message + "\n");
        // The good file is described before and after the bad one.
        const Outcome alone = runTool({"--info", good});
        EXPECT_EQ(outcome.out, alone.out + alone.out);

        // From a pipe only the header is read: a file cut in its ciphertext
        // is described, with its sizes unknown (-t finds the cut).
        standardInput = c.content;
        const Outcome piped = runTool({"--info", "-"});
        EXPECT_EQ(piped.status, c.headerTellsFromAPipe ? 1 : 0);
        EXPECT_EQ(piped.err, c.headerTellsFromAPipe ? "-: " + c.message + "\n" : "");
        EXPECT_EQ(piped.out.empty(), c.headerTellsFromAPipe);
    }
    const Outcome missing = runTool({"--info", folder / "missing.aes"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, folder / "missing.aes" + ": Selected file does not exist!\n");
}

// Thousands of extensions of the largest size: the first few are described,
// the rest counted, and the tool's memory stays flat as it passes over them.
// The file is sparse: each extension is its length, "X-k", a zero byte and
// then a hole, which reads as zero bytes.
TEST_F(ToolTest, InfoDescribesTheFirstExtensionsOfAHugeHeaderAndCountsTheRest)
{
    constexpr std::size_t count = 3000;  // 197 MB of extensions
    constexpr std::size_t largest = 65535;
    const Bytes small = testsupport::encryptWithKnownDraws(testsupport::pattern(43), "pw");
    const Bytes tail = testsupport::withHeader(small, {});
    const std::string path = folder / "many.aes";
    std::string expected = path + "\n  Format version:  2\n";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << textOf(Bytes(tail.begin(), tail.begin() + 5));
        for (std::size_t k = 1; k <= count; ++k) {
            const std::string identifier = "X-" + std::to_string(k);
            file.seekp(static_cast<std::streamoff>(5 + (k - 1) * (2 + largest)));
            file << "\xFF\xFF" << identifier << '\0';
            if (k <= vendrillon::keptExtensions) {
                std::string label = "  Extension " + std::to_string(k) + ":";
                label.resize(19, ' ');
                expected += label + "\"" + identifier + "\" = ("
                            + std::to_string(largest - identifier.size() - 1) + " zero bytes)\n";
            }
        }
        file.seekp(static_cast<std::streamoff>(5 + count * (2 + largest)));
        file << textOf(Bytes(tail.begin() + 5, tail.end()));
        ASSERT_TRUE(file);
    }
    expected += "  ... and " + std::to_string(count - vendrillon::keptExtensions) + " more extensions\n"
                + "  Key derivation:  8192 SHA-256 rounds\n  Ciphertext size: 48 bytes\n"
                + "  Plaintext size:  43 bytes\n";

    const long peakBefore = testsupport::peakResidentKiB();
    const Outcome outcome = runTool({"--info", path});
    // Holding the extensions would take some 200 MB; passing over them, a few chunks.
    EXPECT_LT(testsupport::peakResidentKiB() - peakBefore, 32 * 1024);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, expected);
}

// A file's name reaches the terminal as its header does: escaped.
TEST_F(ToolTest, InfoEscapesTheFileNameToo)
{
    const std::string name = "\x1b[31mred\\.aes";
    writeFile(folder / name, textOf(fromHex(testsupport::versionAnswers().files.at(0).at("file"))));
    const Outcome outcome = runTool({"--info", folder / name});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), folder / "\\x1B[31mred\\\\.aes");
    expectOnlyPrintableLines(outcome.out);
}

TEST_F(ToolTest, InfoAsksNoPasswordEvenWithoutATerminal)
{
    writeFile(folder / "a.aes", "whatever");
    prompt.hasTerminal = false;
    const Outcome outcome = runTool({"--info", folder / "a.aes"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              folder / "a.aes" + ": File is corrupted or not an AES Crypt (or Vendrillon) file.\n");
    EXPECT_TRUE(prompt.asked.empty());
}

}  // namespace
}  // namespace tandemvale::tooltest
