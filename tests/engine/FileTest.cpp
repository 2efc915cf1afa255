// encryptFile, decryptFile and the SafeOutputFile they write through, on a
// scratch folder of real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/EngineHelpers.h"
#include "support/ScratchFolder.h"
#include "Vendrillon/safeoutput.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
namespace fs = std::filesystem;

namespace {

// The password of every call that does not test another one.
constexpr std::string_view password = "Tandemvale";

class FileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    static void put(const std::string& file, const Bytes& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete on the
        // next line; an existing file is truncated.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened reads as empty Bytes.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the folder: proves no temporary file is left behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        // Lists the top level only, hidden names included, so a dot-named temporary would show.
        for (const auto& entry : fs::directory_iterator(folder_))
            found.insert(entry.path().filename());
        return found;
    }

    const ScratchFolder scratch_;
    // Members are built in declaration order, so scratch_ exists before folder_ takes its path.
    const fs::path folder_ = scratch_.path();
};

// Returns what() of any std::exception the call throws, or an empty string when it returns, so an
// empty result means success; other exception types pass through.
template <typename Call>
std::string messageOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST_F(FileTest, RoundTripThroughFiles)
{
    const Bytes plain = pattern(150001);
    put(path("plain"), plain);
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    // The 150001 plaintext bytes pad to the next multiple of 16: 9376 × 16 = 150016.
    EXPECT_EQ(get(path("plain.aes")).size(), 303u + 150016u);
    // Decrypted with 16 as the last argument after encrypting with bufferSize: the round trip
    // holds though the two differ.
    decryptFile(path("plain.aes"), path("back"), password, 16);
    EXPECT_EQ(get(path("back")), plain);
    EXPECT_EQ(names(), (std::set<std::string>{"plain", "plain.aes", "back"}));
}

TEST_F(FileTest, MissingInputCreatesNoOutput)
{
    // A missing path and a folder: encryption throws IoError, decryption says "not found" for
    // both, and no "out" is created.
    for (const auto& input : {path("absent"), folder_.string()}) {
        EXPECT_THROW(encryptFile(input, path("out"), password, bufferSize), IoError);
        EXPECT_EQ(messageOf([&] { decryptFile(input, path("out"), password, bufferSize); }),
                  "File \"" + input + "\" was not found.");
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(FileTest, SameFileIsRefusedByIdentity)
{
    const Bytes plain = pattern(100);
    put(path("a"), plain);
    // b is a hard link to a, another name for the same file; with "./a" that makes three
    // spellings, each refused because it is the same file, not the same name.
    ASSERT_EQ(::link(path("a").c_str(), path("b").c_str()), 0);
    for (const auto& output : {path("a"), (folder_ / "." / "a").string(), path("b")}) {
        EXPECT_EQ(messageOf([&] { encryptFile(path("a"), output, password, bufferSize); }),
                  "Input and output files are the same.");
        EXPECT_EQ(messageOf([&] { decryptFile(path("a"), output, password, bufferSize); }),
                  "Input and output files are the same.");
        // The kind is checked only for a CipherError; any other exception escapes and fails the
        // test.
        try {
            decryptFile(path("a"), output, password, bufferSize);
        } catch (const CipherError& error) {
            EXPECT_EQ(error.kind(), CipherError::Kind::badArgument);
        }
    }
    // a is unchanged after all six refused calls.
    EXPECT_EQ(get(path("a")), plain);
}

// inspectHeader passes over a file's ciphertext to its final-size byte
// without reading it.
TEST_F(FileTest, InspectingAFileLeapsToItsFinalSizeByte)
{
    put(path("plain"), pattern(150001));
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    FileSource source(path("plain.aes"));
    const FileInfo info = inspectHeader(source, fs::file_size(path("plain.aes")));
    EXPECT_EQ(info.version, 2u);
    // The padded ciphertext size; the plaintext size comes from the final-size byte.
    EXPECT_EQ(info.ciphertextSize, 150016u);
    EXPECT_EQ(info.plaintextSize, 150001u);
    EXPECT_LT(source.position(), fs::file_size(path("plain.aes")) + bufferSize);
}

TEST_F(FileTest, OutputThatIsAFolderCannotBeWritten)
{
    put(path("plain"), pattern(10));
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    fs::create_directory(path("sub"));
    // Both calls give the same message for a folder as output and for an output in a folder that
    // does not exist.
    EXPECT_EQ(messageOf([&] { encryptFile(path("plain"), path("sub"), password, bufferSize); }),
              "Unable to write output file.");
    EXPECT_EQ(messageOf([&] { decryptFile(path("plain.aes"), path("sub"), password, bufferSize); }),
              "Unable to write output file.");
    EXPECT_EQ(messageOf([&] { encryptFile(path("plain"), path("none/x"), password, bufferSize); }),
              "Unable to write output file.");
}

TEST_F(FileTest, RejectionsLeaveAFreshOutputPathAsTheFormatsToolsDo)
{
    put(path("plain"), pattern(100));
    // encryptFile refuses before writing, and leaves an empty file.
    EXPECT_EQ(messageOf([&] {
                  encryptFile(path("plain"), path("long.aes"), std::string(maxPassLen + 1, 'x'), bufferSize);
              }),
              "Password is too long.");
    EXPECT_TRUE(fs::exists(path("long.aes")));
    EXPECT_EQ(fs::file_size(path("long.aes")), 0u);

    // decryptFile leaves nothing, although plaintext was written before the HMAC failed.
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    Bytes damaged = get(path("plain.aes"));
    // One bit is flipped in the ciphertext: the password still matches and the HMAC fails.
    damaged[ciphertextAt] ^= 1;
    put(path("damaged.aes"), damaged);
    // 135 bytes that do not start with the magic.
    put(path("short.aes"), Bytes(135, 'A'));
    struct Case {
        const char* input;
        std::string_view password;
        const char* message;
    };
    const Case cases[] = {
        {"plain.aes", "wrong", "Wrong password (or file is corrupted)."},
        {"damaged.aes", password, "Bad HMAC (file is corrupted)."},
        {"short.aes", password, "File is corrupted or not an AES Crypt (or Vendrillon) file."},
    };
    for (const Case& rejected : cases) {
        EXPECT_EQ(
            messageOf([&] { decryptFile(path(rejected.input), path("out"), rejected.password, bufferSize); }),
            rejected.message);
    }
    // Nothing named out remains and, as names() shows, no temporary either.
    EXPECT_FALSE(fs::exists(path("out")));
    EXPECT_EQ(names(), (std::set<std::string>{"plain", "long.aes", "plain.aes", "damaged.aes", "short.aes"}));
}

TEST_F(FileTest, ExistingOutputSurvivesEveryFailingCall)
{
    const Bytes plain = pattern(5000);
    put(path("plain"), plain);
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    Bytes damaged = get(path("plain.aes"));
    damaged[damaged.size() - 40] ^= 1;
    put(path("damaged.aes"), damaged);
    // Only "AES" and nothing after it.
    put(path("short.aes"), bytesOf("AES"));
    const Bytes precious = bytesOf("precious content");
    put(path("out"), precious);

    const std::string longPassword(maxPassLen + 1, 'x');
    // Seven calls that each throw: a password that is too long, 100 and 0 as the last argument, a
    // missing input, a wrong password, a damaged file and a short one.
    const std::function<void()> failingCalls[] = {
        [&] { encryptFile(path("plain"), path("out"), longPassword, bufferSize); },
        [&] { encryptFile(path("plain"), path("out"), password, 100); },
        [&] { encryptFile(path("absent"), path("out"), password, bufferSize); },
        [&] { decryptFile(path("plain.aes"), path("out"), "wrong", bufferSize); },
        [&] { decryptFile(path("damaged.aes"), path("out"), password, bufferSize); },
        [&] { decryptFile(path("short.aes"), path("out"), password, bufferSize); },
        [&] { decryptFile(path("plain.aes"), path("out"), password, 0); },
    };
    const auto before = names();
    for (std::size_t i = 0; i < std::size(failingCalls); ++i) {
        EXPECT_FALSE(messageOf(failingCalls[i]).empty()) << "call " << i;
        EXPECT_EQ(get(path("out")), precious) << "call " << i;
        // No file appears or goes, temporaries included.
        EXPECT_EQ(names(), before) << "call " << i;
    }
    // Only a call that succeeds replaces it.
    decryptFile(path("plain.aes"), path("out"), password, bufferSize);
    EXPECT_EQ(get(path("out")), plain);
}

TEST_F(FileTest, SafeOutputAppearsOnlyOnCommit)
{
    // With umask 022 fixed, a new file is expected at 0644; the old mask is restored after the
    // block.
    const mode_t oldMask = ::umask(022);
    {
        SafeOutputFile output(path("new"), SafeOutputFile::Existing::replace);
        output.write(reinterpret_cast<const std::uint8_t*>("abc"), 3);
        EXPECT_FALSE(fs::exists(path("new")));
        for (const std::string& name : names())
            EXPECT_EQ(name.front(), '.') << "a temporary file, if it has a name, is hidden";
        EXPECT_FALSE(output.durable());
        // durable() turns true only with the commit.
        output.commit();
        EXPECT_TRUE(output.durable()) << "a local folder syncs";
    }
    ::umask(oldMask);
    EXPECT_EQ(get(path("new")), bytesOf("abc"));
    EXPECT_EQ(fs::status(path("new")).permissions(), fs::perms(0644));
    EXPECT_EQ(names(), std::set<std::string>{"new"});

    // A replaced file keeps its permissions: a private file stays private.
    fs::permissions(path("new"), fs::perms(0600));
    {
        SafeOutputFile replaced(path("new"), SafeOutputFile::Existing::replace);
        replaced.write(reinterpret_cast<const std::uint8_t*>("xyz!"), 4);
        replaced.commit();
    }
    EXPECT_EQ(get(path("new")), bytesOf("xyz!"));
    EXPECT_EQ(fs::status(path("new")).permissions(), fs::perms(0600));
}

// A new output takes the input's read and write bits, narrowed by the umask,
// in both directions; a replaced output keeps no more than its own and the
// input's.
TEST_F(FileTest, NewOutputTakesTheInputsReadAndWriteBits)
{
    // Private stays private; the umask narrows; execute bits never pass.
    const struct {
        mode_t input;
        mode_t umask;
        // The mode expected on each output is the input's read and write bits less the umask:
        // {0666, 022} gives 0666 & ~022 = 0644, {0755, 022} drops execute to give 0644, and {0644,
        // 077} gives 0600.
        mode_t output;
    } cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0666, 022, 0644},
        {0644, 077, 0600}, {0755, 022, 0644}, {0400, 022, 0400},
    };
    const auto bits = [](const std::string& file) { return fs::status(file).permissions(); };
    for (const auto& each : cases) {
        // to_string prints the modes in decimal, so 0600 shows as 384.
        SCOPED_TRACE(std::to_string(each.input) + " umask " + std::to_string(each.umask));
        put(path("plain"), bytesOf("secret"));
        ASSERT_EQ(::chmod(path("plain").c_str(), each.input), 0);
        const mode_t oldMask = ::umask(each.umask);
        encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
        // The .aes file gets the input's bits, so decryption starts from the same mode that
        // encryption does below.
        ASSERT_EQ(::chmod(path("plain.aes").c_str(), each.input), 0);
        decryptFile(path("plain.aes"), path("out"), password, bufferSize);
        ::umask(oldMask);
        EXPECT_EQ(get(path("out")), bytesOf("secret"));
        EXPECT_EQ(bits(path("out")), fs::perms(each.output)) << "decrypted";
        // Removed so the next step writes new outputs rather than replacing these.
        fs::remove(path("plain.aes"));
        fs::remove(path("out"));

        ::umask(each.umask);
        encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
        ::umask(oldMask);
        // The encrypted output must have the same bits as the decrypted one.
        EXPECT_EQ(bits(path("plain.aes")), fs::perms(each.output)) << "encrypted";
        fs::remove(path("plain"));
        fs::remove(path("plain.aes"));
    }

    // A file that is replaced does not make a private input's output readable.
    put(path("plain"), bytesOf("secret"));
    put(path("plain.aes"), bytesOf("old"));
    ASSERT_EQ(::chmod(path("plain").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(path("plain.aes").c_str(), 0604), 0);
    encryptFile(path("plain"), path("plain.aes"), password, bufferSize);
    // The old output's 0604 and the input's 0600 keep only the bits both allow: 0600.
    EXPECT_EQ(fs::status(path("plain.aes")).permissions(), fs::perms(0600));
}

TEST_F(FileTest, SafeOutputReplacesWhatALinkPointsTo)
{
    put(path("real"), bytesOf("old"));
    fs::create_symlink("real", path("link"));
    {
        SafeOutputFile output(path("link"), SafeOutputFile::Existing::replace);
        output.write(reinterpret_cast<const std::uint8_t*>("new"), 3);
        output.commit();
    }
    // The link stays a link, its target takes the new bytes, and no temporary remains.
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(get(path("real")), bytesOf("new"));
    EXPECT_EQ(names(), (std::set<std::string>{"link", "real"}));
}

TEST_F(FileTest, SafeOutputWithoutCommitLeavesNoTrace)
{
    put(path("kept"), bytesOf("old"));
    {
        // fresh is written and never committed; it goes when the block ends.
        SafeOutputFile fresh(path("fresh"), SafeOutputFile::Existing::replace);
        fresh.write(reinterpret_cast<const std::uint8_t*>("abc"), 3);
        SafeOutputFile existing(path("kept"), SafeOutputFile::Existing::replace);
        existing.write(reinterpret_cast<const std::uint8_t*>("new"), 3);
        existing.discard();
        // After discard, write and commit both throw IoError.
        EXPECT_THROW(existing.write(reinterpret_cast<const std::uint8_t*>("x"), 1), IoError);
        EXPECT_THROW(existing.commit(), IoError);
    }
    // Neither fresh nor a temporary remains, and kept still holds "old".
    EXPECT_EQ(names(), std::set<std::string>{"kept"});
    EXPECT_EQ(get(path("kept")), bytesOf("old"));
}

// A process killed in the middle of a run (a frozen window closed by force)
// runs no destructor; on a file system that can hold a file with no name,
// nothing of the half-written output may remain.
TEST_F(FileTest, SafeOutputOfAKilledProcessLeavesNoTrace)
{
    // The child writes an output it never commits and leaves by _exit, which runs no destructor,
    // so no code of the child discards the output.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        SafeOutputFile output(path("half"), SafeOutputFile::Existing::replace);
        output.write(reinterpret_cast<const std::uint8_t*>("unverified"), 10);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child reached its _exit(0) without failing on the way.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(names().empty());
}

TEST_F(FileTest, SafeOutputRefusesPathsThatCannotBeAFile)
{
    fs::create_directory(path("sub"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // Six paths that cannot be a file: empty, a folder, a folder with a trailing slash, a file in
    // a missing folder, "sub/.." (which resolves to the scratch folder), and a FIFO.
    for (const std::string& bad :
         {std::string(), path("sub"), path("sub/"), path("missing/file"), path("sub/.."), path("pipe")}) {
        const std::string message =
            messageOf([&] { SafeOutputFile output(bad, SafeOutputFile::Existing::replace); });
        EXPECT_FALSE(message.empty()) << "accepted \"" << bad << "\"";
        // The same path again: the refusal must be an IoError.
        EXPECT_THROW(SafeOutputFile output(bad, SafeOutputFile::Existing::replace), IoError) << bad;
    }
    // The refused paths are left as they were: the FIFO is still a FIFO.
    EXPECT_EQ(names(), (std::set<std::string>{"sub", "pipe"}));
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

TEST_F(FileTest, FileSourceRefusesMissingFilesAndFolders)
{
    EXPECT_THROW(FileSource(path("absent")), IoError);
    EXPECT_THROW(FileSource(folder_.string()), IoError);
}

// A pipe with no writer would block the open for ever, and a device may
// never end: both are refused at once, with a message that says why.
TEST_F(FileTest, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking)
{
    // Opening a FIFO for reading blocks until a writer comes, and /dev/null is a character device;
    // the test would hang if the refusal came only after such an open.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const std::string& input : {path("pipe"), std::string("/dev/null")}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(messageOf([&] { FileSource source(input); }), "\"" + input + "\" is not a regular file.");
        // encryptFile and decryptFile put "File " before FileSource's words.
        const std::string expected = "File \"" + input + "\" is not a regular file.";
        EXPECT_EQ(messageOf([&] { encryptFile(input, path("out"), password, bufferSize); }), expected);
        EXPECT_EQ(messageOf([&] { decryptFile(input, path("out"), password, bufferSize); }), expected);
    }
    // No out was created for either input.
    EXPECT_EQ(names(), std::set<std::string>{"pipe"});
}

}  // namespace
