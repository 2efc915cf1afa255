// Failures of one FILE: a wrong password, an existing output, an output that
// is the input, inputs that are not files, memory that cannot be had, an
// interruption. Each leaves no output behind, and the next FILE goes on.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "cli/FileChecks.h"

// These replace the global allocation for the whole test program; only the
// test of memory that cannot be had turns them on. While this is non-zero,
// every allocation of at least that many bytes fails, as it would on a
// machine out of memory: the engine's 64 KiB buffers cannot be had, small
// allocations still can.
static std::atomic<std::size_t> failAllocationsFrom{0};

// Reads the limit once per call; any request at or above a non-zero limit throws std::bad_alloc,
// as a failed new must. With the limit at 60000, a 65536-byte engine buffer throws while a
// 100-byte string is still served by malloc.
static void* allocate(std::size_t size)
{
    const std::size_t limit = failAllocationsFrom.load();
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    // A zero-byte request is passed to malloc as one byte, because malloc(0) may return null,
    // which would be mistaken here for running out of memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// Both the scalar and array forms of new go through allocate, so the limit covers every allocation
// in the test program, including those made by gtest itself.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// Memory from allocate comes from malloc, so each delete releases it with free; the sized forms
// ignore the size they are given.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace tandemvale::tooltest {
namespace {

using namespace cli;

// The plaintext is removed first, so any decrypted output, whole or partial, would show up in the
// folder listing beside the ciphertext and the fixture's password file.
TEST_F(ToolTest, WrongPasswordLeavesNoOutput)
{
    const std::string plain = folder / "diary.txt";
    writeFile(plain, "dear diary");
    expectSuccess(encrypt(plain, "right"));
    std::filesystem::remove(plain);

    const Outcome outcome = decrypt(plain + ".aes", "wrong");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, plain + ".aes: Wrong password (or file is corrupted).\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"diary.txt.aes", "password"}));
}

// No password option is given, so an empty prompt.asked proves the existing output was refused
// before the tool asked for anything.
TEST_F(ToolTest, ExistingOutputIsRefusedWithoutForceBeforeThePasswordIsAsked)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "new content");
    writeFile(plain + ".aes", "precious");

    const Outcome outcome = runTool({"-e", plain});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, plain + ": \"" + plain + ".aes\" already exists; use --force to replace it.\n");
    EXPECT_EQ(readFile(plain + ".aes"), "precious");
    EXPECT_TRUE(prompt.asked.empty());
}

// The link points at a name that does not exist; the run must still refuse, and the output name
// must still be the link afterwards.
TEST_F(ToolTest, DanglingLinkAtTheOutputCountsAsExisting)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    std::filesystem::create_symlink(folder / "gone", plain + ".aes");

    EXPECT_EQ(encrypt(plain, "pw").status, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(plain + ".aes"));
}

TEST_F(ToolTest, ForceReplacesAnExistingOutputOnlyWhenTheRunSucceeds)
{
    const std::string plain = folder / "letter";
    writeFile(plain, "version one");
    expectSuccess(encrypt(plain, "pw"));
    writeFile(plain, "keep me");

    // A wrong password fails before any plaintext is written...
    EXPECT_EQ(decrypt(plain + ".aes", "not pw", {"--force"}).status, 1);
    EXPECT_EQ(readFile(plain), "keep me");

    // ...a damaged ciphertext only at the end, after the plaintext went out.
    std::string damaged = readFile(plain + ".aes");
    // Flipping a byte near the end lets decryption run through the plaintext, so only the HMAC
    // check at the end fails; the existing output must survive even then.
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged.aes", damaged);
    const Outcome bad = decrypt(folder / "damaged.aes", "pw", {"--force", "-o", plain});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, folder / "damaged.aes" + ": Bad HMAC (file is corrupted).\n");
    EXPECT_EQ(readFile(plain), "keep me");

    // Only this successful run may replace the file; the folder listing shows no leftover beside
    // it.
    expectSuccess(decrypt(plain + ".aes", "pw", {"--force"}));
    EXPECT_EQ(readFile(plain), "version one");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"letter", "letter.aes", "damaged.aes", "password"}));
}

// Four spellings of the same file: the path itself, a detour through "..", a hard link and a
// symbolic link; comparing the text of the paths would catch only the first.
TEST_F(ToolTest, OutputThatIsTheInputIsRefusedEvenWithForce)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    std::filesystem::create_hard_link(plain, folder / "hard");
    std::filesystem::create_symlink(plain, folder / "soft");
    std::filesystem::create_directory(folder / "sub");

    for (const std::string& output : {plain, folder / "sub/../a.txt", folder / "hard", folder / "soft"}) {
        SCOPED_TRACE(output);
        const Outcome outcome = encrypt(plain, "pw", {"--force", "-o", output});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, plain + ": Input and output files are the same.\n");
        EXPECT_EQ(readFile(plain), "content");
    }
}

TEST_F(ToolTest, InputsThatAreNotFilesAreRefused)
{
    std::filesystem::create_directory(folder / "photos");
    // Refused without waiting for a writer that never comes.
    const std::string pipe = folder / "pipe";
    // A FIFO with no writer: opening it for reading would block, so the refusal must come from
    // checking its type first.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {folder / "missing.txt", "Selected file does not exist!"},
        {folder / "photos", "Please select a file, not a folder!"},
        {"/dev/null", "Not a regular file."},
        {pipe, "Not a regular file."},
    };
    for (const auto& c : cases) {
        const Outcome outcome = encrypt(c.input, "pw");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.input + ": " + c.message + "\n");
    }
    // Only the entries the test made remain: no ".aes" output was started for any refused input.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"photos", "pipe", "password"}));
}

TEST_F(ToolTest, SeveralFilesGoOnPastOneThatFails)
{
    writeFile(folder / "a", "first");
    writeFile(folder / "c", "third");

    // The missing FILE makes the status 1, yet the FILEs before and after it are still encrypted.
    const Outcome outcome = encrypt(folder / "a", "pw", {folder / "b", folder / "c"});  // b does not exist

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, folder / "b" + ": Selected file does not exist!\n");
    EXPECT_TRUE(exists(folder / "a.aes"));
    EXPECT_TRUE(exists(folder / "c.aes"));

    std::filesystem::remove(folder / "a");
    std::filesystem::remove(folder / "c");
    // Decrypting both again shows the outputs written around the failure are whole.
    expectSuccess(decrypt(folder / "a.aes", "pw", {folder / "c.aes"}));
    EXPECT_EQ(readFile(folder / "c"), "third");
}

// Decryption drops the last four characters, not bytes, and never checks what they are. For
// example, "a€€€€" is 13 bytes but five characters and gives "a", and "photo.jpeg" gives "photo.".
// Names of four characters or fewer give an empty name.
TEST_F(ToolTest, DecryptionDropsTheLastFourCharacters)
{
    const std::pair<std::string, std::string> names[] = {
        {"report.pdf.aes", "report.pdf"},
        {"notes.txt", "notes"},
        {"photo.jpeg", "photo."},
        {"dir/файл.aes", "dir/файл"},
        {"a€€€€", "a"},
        {"x.aes", "x"},
        {"abcd", ""},
        {"€€€€", ""},
        {"ab", ""},
    };
    for (const auto& [input, expected] : names)
        EXPECT_EQ(decryptedName(input), expected) << input;
}

// Memory that cannot be had stops one FILE with a clear message and the
// next FILE goes on; outside any FILE it ends the run. Never a crash.
TEST_F(ToolTest, AllocationFailuresAreReportedNotACrash)
{
    const std::string first = folder / "a";
    const std::string second = folder / "b";
    writeFile(first, "alpha");
    writeFile(second, "beta");

    // 60000 lies below the 64 KiB engine buffers, so those fail while small allocations succeed.
    // The limit is reset right after the run so the checks below can allocate. Both FILEs fail,
    // each with its own message.
    failAllocationsFrom = 60000;
    const Outcome perFile = encrypt(second, "pw", {first});
    failAllocationsFrom = 0;
    EXPECT_EQ(perFile.status, 1);
    EXPECT_EQ(perFile.err, first + ": Not enough memory.\n" + second + ": Not enough memory.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));

    // Running out of memory while asking for the password lies outside any FILE, so the whole run
    // ends with a message under the tool's own name.
    prompt.outOfMemory = true;
    const Outcome asking = runTool({"-e", first});
    EXPECT_EQ(asking.status, 1);
    EXPECT_EQ(asking.err, "tandemvale-cli: Not enough memory.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));
}

TEST_F(ToolTest, DecryptionWithNoNameLeftAsksForAnOutput)
{
    // The working folder is moved into the test folder so that the bare name ".aes" resolves
    // there; its four characters leave no name for the output.
    const testsupport::WorkingFolder inside(folder.path());
    writeFile(folder / ".aes", "whatever");

    const Outcome outcome = decrypt(".aes", "pw");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, ".aes: The output's name would be empty (the name has four characters or fewer); "
                           "name it with -o OUTPUT.\n");
}

TEST_F(ToolTest, NotAnEncryptedFileLeavesNoOutput)
{
    const std::string notes = folder / "notes.txt";
    // The text is long enough to be parsed as a header, so the refusal must come from its content,
    // not from its length.
    writeFile(notes, "just some text, long enough to be read as a header by mistake........"
                     "......................................................................");

    const Outcome outcome = decrypt(notes, "pw");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, notes + ": File is corrupted or not an AES Crypt (or Vendrillon) file.\n");
    EXPECT_FALSE(exists(folder / "notes"));
}

TEST_F(ToolTest, InterruptionStopsTheRunAndLeavesNoOutput)
{
    writeFile(folder / "a", "first");
    writeFile(folder / "b", "second");
    // The flag is already set before the run starts, so the first FILE stops and the second one is
    // never begun or reported.
    const std::atomic<int> interruptedBy{SIGINT};
    std::ostringstream out, err;
    std::istringstream in;
    ToolIo io(out, err, in, prompt);
    io.settings.interruptedBy = &interruptedBy;

    const int status = run({"-e", "--password-file", passwordFile("pw"), folder / "a", folder / "b"}, io);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), folder / "a" + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));
}

TEST_F(ToolTest, InterruptionOfAStreamSaysItsOutputIsIncomplete)
{
    writeFile(folder / "a", "first");
    // SIGTERM counts as an interruption just as SIGINT does; with "-o -" the message says the
    // streamed output is incomplete, not that nothing was written.
    interruptedBy = SIGTERM;

    const Outcome outcome = encrypt(folder / "a", "pw", {"-o", "-"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, folder / "a" + ": Interrupted; what went to standard output is incomplete.\n");
}

}  // namespace
}  // namespace tandemvale::tooltest
