// How a password file's bytes become the password, and that no copy of it is
// left behind on the way: the buffer it is read into never moves. Then the
// tool given password files: the first line, every encoding, the length in
// characters, and files that are not text in their encoding.
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "cli/PasswordFileText.h"
#include "cli/PasswordIntake.h"

namespace tandemvale::tooltest {
namespace {

using namespace cli;

// Hands out `content` one byte at a time and, at every byte, notes whether
// the password being read has moved from where it started.
class WatchingInput : public std::streambuf {
public:
    // `start_` records where `watched` keeps its bytes when the source is made, before any byte
    // has been read into it.
    WatchingInput(std::string content, const vendrillon::SecretString& watched)
        : content_(std::move(content))
        , watched_(watched)
        , start_(watched.data())
    { }

    // Set by the first underflow that finds the watched bytes at another address, and never
    // cleared.
    bool moved = false;

protected:
    // The get area is one byte long, so the stream calls underflow for every byte; the check
    // therefore runs between any two bytes the reader takes, and sees what it did with the bytes
    // before.
    int_type underflow() override
    {
        moved = moved || watched_.data() != start_;
        if (next_ == content_.size())
            return traits_type::eof();
        // These pointers stay valid because `content_` is not changed after construction.
        setg(&content_[next_], &content_[next_], &content_[next_] + 1);
        ++next_;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string content_;
    // A reference: the password being watched must outlive this source.
    const vendrillon::SecretString& watched_;
    const char* start_;
    std::size_t next_ = 0;
};

// The kept sizes show that a line end is dropped and that reading stops one byte past
// maxPasswordBytes, enough to show that the password is too long. This holds even for a file
// sixteen times too long with no line end, so a huge file is never read whole into the buffer.
TEST(PasswordFile, LongPasswordsAreReadWithoutTheBufferMoving)
{
    const struct {
        const char* name;
        std::string content;
        std::size_t keptBytes;
    } cases[] = {
        {"short", "pw\n", 2},
        {"at the limit", std::string(maxPasswordBytes, 'x') + "\r\n", maxPasswordBytes},
        {"one byte past it", std::string(maxPasswordBytes + 1, 'x') + "\n", maxPasswordBytes + 1},
        {"far past it, no line end", std::string(16 * maxPasswordBytes, 'x'), maxPasswordBytes + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source watches this very object, so any reallocation while readPasswordFile appends
        // to it sets `moved`.
        vendrillon::SecretString password = passwordBuffer();
        WatchingInput source(c.content, password);
        std::istream in(&source);

        readPasswordFile(in, password);

        EXPECT_FALSE(source.moved);
        EXPECT_EQ(password.size(), c.keptBytes);
    }
}

// Builds a string from byte values given as ints, for contents with NULs and bytes above 0x7F.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

struct Reading {
    std::string password;
    bool valid;
    TextEncoding encoding;
};

Reading read(const std::string& content)
{
    vendrillon::SecretString password = passwordBuffer();
    std::istringstream in(content);
    const PasswordFileReading reading = readPasswordFile(in, password);
    // The view is copied out so the result can be compared and printed after the SecretString is
    // gone.
    return {std::string(password.view()), reading.validText, reading.encoding};
}

// The password ends at the first CR, LF or NUL; in UTF-16 these count only as whole units, so a
// 0x0D in the high byte (U+0D00) is text. A byte-order mark is skipped only at the start, and EF
// or EF BB that begin another character are kept. Bytes after the end are never checked, so a bad
// second line does not refuse the file, and an empty file gives an empty UTF-8 password.
TEST(PasswordFile, TextInEachEncodingEndsAtTheFirstCrLfOrNul)
{
    using E = TextEncoding;
    const struct {
        const char* name;
        std::string content;
        std::string password;  // as UTF-8
        E encoding;
    } cases[] = {
        {"UTF-8 line", "p\xC3\xA4ss\nnext", "p\xC3\xA4ss", E::utf8},
        {"UTF-8, no line end", "p\xC3\xA4ss", "p\xC3\xA4ss", E::utf8},
        {"CRLF", "pw\r\nnext", "pw", E::utf8},
        {"CR alone", "pw\rnext", "pw", E::utf8},
        {"NUL", bytes({'p', 'w', 0, 'x'}), "pw", E::utf8},
        {"blanks are part of it", " pw \t\n", " pw \t", E::utf8},
        {"empty file", "", "", E::utf8},
        {"UTF-8 mark skipped", "\xEF\xBB\xBFpw\n", "pw", E::utf8},
        {"UTF-8 mark only", "\xEF\xBB\xBF", "", E::utf8},
        {"a mark later is text", "pw\xEF\xBB\xBF\n", "pw\xEF\xBB\xBF", E::utf8},
        {"EF that starts a character", "\xEF\x80\x80\n", "\xEF\x80\x80", E::utf8},
        {"EF BB that starts a character", "\xEF\xBB\x80\n", "\xEF\xBB\x80", E::utf8},
        {"UTF-16 LE", bytes({0xFF, 0xFE, 'p', 0, 0xE4, 0, 0x0D, 0, 0x0A, 0}), "p\xC3\xA4",
         E::utf16LittleEndian},
        {"UTF-16 BE", bytes({0xFE, 0xFF, 0, 'p', 0, 0xE4, 0, 0x0A}), "p\xC3\xA4", E::utf16BigEndian},
        {"UTF-16 LE surrogate pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x42, 0xDE}), "\xF0\x9F\x99\x82",
         E::utf16LittleEndian},
        {"UTF-16 BE surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x42}), "\xF0\x9F\x99\x82",
         E::utf16BigEndian},
        {"UTF-16 NUL unit", bytes({0xFF, 0xFE, 'p', 0, 0, 0, 'x', 0}), "p", E::utf16LittleEndian},
        {"UTF-16 CR unit", bytes({0xFE, 0xFF, 0, 'p', 0, 0x0D, 0, 'x'}), "p", E::utf16BigEndian},
        {"UTF-16 U+0D00 is not a CR", bytes({0xFF, 0xFE, 0, 0x0D}), "\xE0\xB4\x80", E::utf16LittleEndian},
        {"UTF-16 mark only", bytes({0xFF, 0xFE}), "", E::utf16LittleEndian},
        {"bad bytes after the end are not read", "pw\n\xFF\xFE", "pw", E::utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read(c.content);
        EXPECT_TRUE(reading.valid);
        EXPECT_EQ(reading.password, c.password);
        EXPECT_EQ(reading.encoding, c.encoding);
    }
}

// Refused are malformed UTF-8 (a lone continuation byte, a character cut by the line end or the
// file's end, an overlong form, a surrogate, a value above U+10FFFF), FF or EF BB that start no
// mark, and in UTF-16 an odd last byte or an unpaired surrogate. The encoding found from the first
// bytes is still reported.
TEST(PasswordFile, TextThatIsNotValidInItsEncodingIsRefused)
{
    using E = TextEncoding;
    const struct {
        const char* name;
        std::string content;
        E encoding;
    } cases[] = {
        {"lone continuation byte", "p\x80w", E::utf8},
        {"character cut by the line end", "p\xC3\n", E::utf8},
        {"character cut by the file's end", "p\xE2\x82", E::utf8},
        {"overlong form", "\xC0\xAF", E::utf8},
        {"encoded surrogate", "\xED\xA0\x80", E::utf8},
        {"above U+10FFFF", "\xF4\x90\x80\x80", E::utf8},
        {"FF without FE", "\xFFpw", E::utf8},
        {"EF BB without BF", "\xEF\xBBpw", E::utf8},
        {"UTF-16 half a unit", bytes({0xFF, 0xFE, 'p', 0, 'w'}), E::utf16LittleEndian},
        {"UTF-16 lone high surrogate", bytes({0xFF, 0xFE, 0x3D, 0xD8, 'p', 0}), E::utf16LittleEndian},
        {"UTF-16 high surrogate at the end", bytes({0xFE, 0xFF, 0xD8, 0x3D}), E::utf16BigEndian},
        {"UTF-16 lone low surrogate", bytes({0xFE, 0xFF, 0xDE, 0x42, 0, 'p'}), E::utf16BigEndian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read(c.content);
        EXPECT_FALSE(reading.valid);
        EXPECT_EQ(reading.encoding, c.encoding);
    }
}

// Twice the limit in units of U+20AC: reading must stop once past maxPasswordBytes without the
// buffer moving, and on a character boundary, so the size kept is over the limit yet a multiple of
// three.
TEST(PasswordFile, LongUtf16PasswordsStopPastTheLimitWithoutMoving)
{
    std::string content = bytes({0xFF, 0xFE});
    for (std::size_t i = 0; i < 2 * maxPasswordBytes; ++i)
        content += bytes({0xAC, 0x20});  // U+20AC, three bytes in UTF-8
    vendrillon::SecretString password = passwordBuffer();
    WatchingInput source(content, password);
    std::istream in(&source);

    EXPECT_TRUE(readPasswordFile(in, password).validText);

    EXPECT_FALSE(source.moved);
    EXPECT_GT(password.size(), maxPasswordBytes);
    EXPECT_EQ(password.size() % 3, 0u) << "a character was cut";
}

// Each case encrypts with the file's first line and decrypts with "s3cret" typed at the prompt, so
// a line end or second-line text left in the password would make decryption fail. The last case
// gives "-" and supplies the content on standard input.
TEST_F(ToolTest, PasswordFileGivesItsFirstLineWithoutTheLineEnding)
{
    struct Case {
        const char* name;
        std::string content;
        bool fromStandardInput;
    };
    const Case cases[] = {
        {"newline", "s3cret\nsecond line", false},
        {"crlf", "s3cret\r\nsecond line", false},
        {"no line ending", "s3cret", false},
        {"standard input", "s3cret\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = folder / "data";
        writeFile(plain, "payload");
        // The earlier case's output is removed, so every encryption starts without one.
        std::filesystem::remove(plain + ".aes");

        standardInput = c.fromStandardInput ? c.content : "";
        const std::string source = c.fromStandardInput ? "-" : passwordFile(c.content);
        expectSuccess(runTool({"-e", "--password-file", source, plain}));

        // Typed on the terminal, the same password must open it.
        std::filesystem::remove(plain);
        prompt.answers = {"s3cret"};
        expectSuccess(runTool({"-d", plain + ".aes"}));
        EXPECT_EQ(readFile(plain), "payload");
    }
}

// The limit counts characters, not bytes: 1024 euro signs (3072 bytes) are accepted, while 1025
// ASCII characters, 1024 euro signs plus one more character, and a mebibyte with no line end are
// all refused with the same message.
TEST_F(ToolTest, PasswordLengthIsCountedInCharacters)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");

    std::string longest;
    for (int i = 0; i < 1024; ++i)
        longest += "\u20AC";  // three bytes each: 3072 bytes, 1024 characters
    expectSuccess(encrypt(plain, longest));

    for (const std::string& tooLong :
         {std::string(1025, 'x'), longest + "x", std::string(1 << 20, 'x')}) {  // no line end at all
        SCOPED_TRACE(tooLong.size());
        const Outcome outcome = runTool({"-e", "--force", "--password-file", passwordFile(tooLong), plain});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tandemvale-cli: Password is too long.\n");
    }
}

// Each file holds "päss" in another encoding or ending, and typing its UTF-8 form decrypts every
// output, so each encoding turns into the same UTF-8 bytes. The explicit lengths keep the NULs
// inside the literals.
TEST_F(ToolTest, PasswordFileEncodingsAllGiveTheSamePassword)
{
    const std::string plain = folder / "data";
    writeFile(plain, "payload");
    const std::string password = "p\xC3\xA4ss";  // "päss"
    const struct {
        const char* name;
        std::string content;
    } keyFiles[] = {
        {"UTF-8", "p\xC3\xA4ss\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFp\xC3\xA4ss\r\n"},
        {"UTF-16 LE", std::string("\xFF\xFEp\0\xE4\0s\0s\0\r\0\n\0", 14)},
        {"UTF-16 BE", std::string("\xFE\xFF\0p\0\xE4\0s\0s", 10)},
        {"ended by NUL", std::string("p\xC3\xA4ss\0rest", 10)},
    };
    for (const auto& keyFile : keyFiles) {
        SCOPED_TRACE(keyFile.name);
        std::filesystem::remove(plain + ".aes");
        expectSuccess(runTool({"-e", "--password-file", passwordFile(keyFile.content), plain}));

        std::filesystem::remove(plain);
        prompt.answers = {password};
        expectSuccess(runTool({"-d", plain + ".aes"}));
        EXPECT_EQ(readFile(plain), "payload");
    }
}

// A cut UTF-8 character, an FF without FE, a UTF-16 LE file ending in a lone high surrogate, and a
// UTF-16 BE file ending in half a unit: each must fail with status 1 and a message that starts
// with the file's path and names the encoding found.
TEST_F(ToolTest, PasswordFileThatIsNotTextInItsEncodingIsRefused)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    const std::string pw = folder / "password";
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {"p\xC3w\n", "The password file is not valid UTF-8 text."},
        {"\xFFpw\n", "The password file is not valid UTF-8 text."},
        {std::string("\xFF\xFEp\0\x00\xD8", 6),
         "The password file is not valid UTF-16 (little-endian) text."},
        {std::string("\xFE\xFF\0p\0", 5), "The password file is not valid UTF-16 (big-endian) text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(pw, c.content);
        const Outcome outcome = runTool({"-e", "--password-file", pw, plain});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, pw + ": " + c.message + "\n");
        // A refused password file must leave no output behind.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
}

}  // namespace
}  // namespace tandemvale::tooltest
