// The tool run in-process: arguments, password sources, refusals, output
// safety and exit codes, with a scripted terminal in place of /dev/tty.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "cli/FileChecks.h"
#include "cli/Options.h"
#include "version.h"

// While this is non-zero, every allocation of at least that many bytes fails,
// as it would on a machine out of memory: the engine's 64 KiB buffers cannot
// be had, small allocations still can.
static std::atomic<std::size_t> failAllocationsFrom{0};

// Runs the tool in-process through the ToolTest fixture and checks exit statuses of 0, 1 and 2,
// exact standard error lines and, through folderContents, that a failure leaves nothing behind.
// The replaced global operator new and delete send every allocation through allocate. Setting
// failAllocationsFrom therefore makes large requests throw std::bad_alloc while small ones, and
// the rest of the test binary, keep working. Each test sets fixture state such as standard input,
// prompt answers, terminal flags and thresholds before calling runTool, encrypt, decrypt or
// withPassword. parseArguments and decryptedName are called directly, without a run.
static void* allocate(std::size_t size)
{
    // Loaded once, so that one request is judged against one limit even if a test changes it
    // meanwhile.
    const std::size_t limit = failAllocationsFrom.load();
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    // malloc(0) may return null, so a zero-size new asks for 1 byte rather than throw.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// Both new forms go through allocate, so the failure limit reaches arrays as well as single
// objects.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// Every delete form frees with free, matching the malloc in allocate. The sized forms below ignore
// the size.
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

namespace tandemvale::cli {
namespace {

// ---- round trips ---------------------------------------------------------

TEST_F(ToolTest, RoundTripRestoresEveryByteUnderTheWindowsNames)
{
    // The last one spans several of the tool's chunks.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{2 * 65536 + 5},
                             std::size_t{3 * 1024 * 1024 + 5}}) {
        // Sizes 0, 1 and 15 stay under one 16-byte block. The two large sizes cross the tool's
        // chunk boundaries.
        SCOPED_TRACE(size);
        const std::string original = sampleBytes(size);
        // The name ends in .pdf, so decryption, which drops the last four characters of the .aes
        // name, must give back this exact path.
        const std::string plain = folder / ("report" + std::to_string(size) + ".pdf");
        writeFile(plain, original);

        expectSuccess(encrypt(plain, "correct horse"));
        ASSERT_TRUE(exists(plain + ".aes"));
        // Only the "AES" magic is checked here; reading it back is the real test.
        EXPECT_EQ(readFile(plain + ".aes").substr(0, 3), "AES");

        // Removed so that decryption writes a new file instead of being refused as an existing
        // output.
        std::filesystem::remove(plain);
        expectSuccess(decrypt(plain + ".aes", "correct horse"));
        EXPECT_EQ(readFile(plain), original);
    }
}

// A private file gives private outputs, also over a file that was readable.
TEST_F(ToolTest, NewOutputsTakeTheInputsReadAndWriteBits)
{
    const auto bits = [](const std::string& file) { return std::filesystem::status(file).permissions(); };
    const std::string plain = folder / "diary";
    writeFile(plain, "dear diary");
    // The input is private: read and write for its owner only.
    std::filesystem::permissions(plain, std::filesystem::perms(0600));

    expectSuccess(encrypt(plain, "pw"));
    EXPECT_EQ(bits(plain + ".aes"), std::filesystem::perms(0600));
    std::filesystem::remove(plain);
    expectSuccess(decrypt(plain + ".aes", "pw"));
    EXPECT_EQ(bits(plain), std::filesystem::perms(0600));

    // The earlier decrypted file is made group-readable. After --force the replacement is 0600
    // again, so it is a new file with the input's bits and not a rewrite of the old one.
    std::filesystem::permissions(plain, std::filesystem::perms(0640));
    expectSuccess(decrypt(plain + ".aes", "pw", {"--force"}));
    EXPECT_EQ(bits(plain), std::filesystem::perms(0600));

    // Standard input has no bits to give: the output gets the default.
    const std::string piped = folder / "piped.aes";
    standardInput = "from a pipe";
    // With the mask pinned at 022, a new file's default 0666 becomes 0644, whatever mask the test
    // runner has.
    const mode_t oldMask = ::umask(022);
    const Outcome fromPipe = encrypt("-", "pw", {"-o", piped});
    ::umask(oldMask);
    expectSuccess(fromPipe);
    EXPECT_EQ(bits(piped), std::filesystem::perms(0644));
}

TEST_F(ToolTest, OutputOptionNamesTheOutputInBothDirections)
{
    const std::string plain = folder / "notes";
    writeFile(plain, "meeting at noon");

    expectSuccess(encrypt(plain, "pw", {"-o", folder / "sealed.bin"}));
    expectSuccess(decrypt(folder / "sealed.bin", "pw", {"-o", folder / "opened.txt"}));

    EXPECT_EQ(readFile(folder / "opened.txt"), "meeting at noon");
    // When -o names the output, no name.aes is made beside the input.
    EXPECT_FALSE(exists(plain + ".aes"));
}

TEST_F(ToolTest, TerminalIsAskedTwiceToEncryptAndOnceToDecrypt)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "secret");

    // The leading and trailing blanks are kept: decryption with the same blanks typed must open
    // the file.
    prompt.answers = {"  blanks count  ", "  blanks count  "};
    expectSuccess(runTool({"-e", plain}));
    // Encryption asks twice, the second time to confirm.
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: ", "Confirm password: "}));

    std::filesystem::remove(plain);
    prompt.asked.clear();
    prompt.answers = {"  blanks count  "};
    expectSuccess(runTool({"-d", plain + ".aes"}));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: "}));
    EXPECT_EQ(readFile(plain), "secret");
}

TEST_F(ToolTest, PasswordFileGivesItsFirstLineWithoutTheLineEnding)
{
    struct Case {
        const char* name;
        std::string content;
        bool fromStandardInput;
    };
    // CRLF, LF and no line ending must all give the same password. With "-" as the source, the
    // password comes from standardInput.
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
        std::filesystem::remove(plain + ".aes");

        // Standard input is filled only when it is the password's source, so the file cases get an
        // empty stream.
        standardInput = c.fromStandardInput ? c.content : "";
        const std::string source = c.fromStandardInput ? "-" : passwordFile(c.content);
        expectSuccess(runTool({"-e", "--password-file", source, plain}));

        // Typed on the terminal, the same password must open it.
        std::filesystem::remove(plain);
        // Typing only s3cret opens every case, so the line ending and the second line were never
        // part of the password.
        prompt.answers = {"s3cret"};
        expectSuccess(runTool({"-d", plain + ".aes"}));
        EXPECT_EQ(readFile(plain), "payload");
    }
}

// ---- refusals before any file is touched ---------------------------------

TEST_F(ToolTest, MisuseShowsTheUsageOnStandardErrorAndExitsTwo)
{
    // No mode, a mode without FILE, two modes, -o with two FILEs, -o or --password-file without a
    // value, -o given twice, an unknown option, and short flags run together.
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"file"},
        {"-e"},
        {"-e", "-d", "file"},
        {"-e", "-o", "out", "a", "b"},
        {"-e", "-o"},
        {"-e", "file", "--password-file"},
        {"-e", "-o", "x", "-o", "y", "file"},
        {"-e", "--bogus", "file"},
        {"-ed", "file"},
    };
    for (const auto& args : misuses) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome outcome = runTool(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // rfind at position 0 tests that standard error begins with the tool's name.
        EXPECT_EQ(outcome.err.rfind("tandemvale-cli: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(usage), std::string::npos) << outcome.err;
    }
    // No misuse gets as far as asking for a password.
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, HelpAndVersionGoToStandardOutputAndExitZero)
{
    for (const char* help : {"-h", "--help"}) {
        // Help wins even when a mode is given with no FILE: status 0, output on standard output.
        const Outcome outcome = runTool({"-e", help});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out.rfind(usage, 0), 0u);
        EXPECT_NE(outcome.out.find("--force"), std::string::npos);
        EXPECT_EQ(outcome.err, "");
    }
    const Outcome version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The macro is a string literal, so it joins "\n" at compile time.
    EXPECT_EQ(version.out, TANDEMVALE_VERSION "\n");
}

TEST_F(ToolTest, DoubleDashEndsTheOptions)
{
    // A FILE named "-e" would be read as the encrypt option unless it follows "--".
    const std::string plain = folder / "-e";
    writeFile(plain, "odd name");
    // The working folder is the scratch folder, so the bare name "-e" is found. The previous
    // folder is restored when the test ends.
    const testsupport::WorkingFolder inside(folder.path());
    // The password file has no line ending, which is also accepted.
    const Outcome outcome = runTool({"-e", "--password-file", passwordFile("pw"), "--", "-e"});
    expectSuccess(outcome);
    EXPECT_TRUE(exists(folder / "-e.aes"));
}

TEST_F(ToolTest, PasswordRefusalsStopBeforeAnyOutput)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    const std::string pw = folder / "password";
    const std::string missing = folder / "nowhere";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string passwordFileContent;
        std::deque<std::string> typed;
        bool hasTerminal;
        std::string error;
    };
    // Each case gives the password file's content, the typed answers, whether a terminal exists,
    // and the exact error. In all of them the run must end before any output is created.
    const Case cases[] = {
        {"empty password file",
         {"-e", "--password-file", pw, plain},
         "",
         {},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"empty first line",
         {"-d", "--password-file", pw, plain},
         "\nsecond line",
         {},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"empty typed password",
         {"-e", plain},
         "",
         {""},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"typed passwords differ",
         {"-e", plain},
         "",
         {"one", "One"},
         true,
         "tandemvale-cli: Passwords do not match!\n"},
        {"no terminal",
         {"-e", plain},
         "",
         {},
         false,
         "tandemvale-cli: No terminal to ask the password on; "
         "give it with --password-file FILE ('-' reads standard input).\n"},
        {"missing password file",
         {"-e", "--password-file", missing, plain},
         "",
         {},
         true,
         missing + ": Can not read the password file (No such file or directory).\n"},
        {"password file is a folder",
         {"-e", "--password-file", folder.path().string(), plain},
         "",
         {},
         true,
         folder.path().string() + ": Can not read the password file (Is a directory).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten in every case, so the content of one case never reaches the next.
        writeFile(pw, c.passwordFileContent);
        prompt.answers = c.typed;
        // Without a terminal the prompt returns nothing, which the tool must report instead of
        // waiting.
        prompt.hasTerminal = c.hasTerminal;

        const Outcome outcome = runTool(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.error);
        // Only the input and the password file remain: no .aes and no partial file.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
}

TEST_F(ToolTest, PasswordLengthIsCountedInCharacters)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");

    // 1024 euro signs make 3072 bytes but 1024 characters, and they must be accepted.
    std::string longest;
    for (int i = 0; i < 1024; ++i)
        longest += "\u20AC";  // three bytes each: 3072 bytes, 1024 characters
    expectSuccess(encrypt(plain, longest));

    // 1025 plain characters, 1024 euro signs plus one x, and 1 MiB on a single line all go over
    // the limit.
    for (const std::string& tooLong :
         {std::string(1025, 'x'), longest + "x", std::string(1 << 20, 'x')}) {  // no line end at all
        SCOPED_TRACE(tooLong.size());
        // --force is needed because the first encryption left a.txt.aes. Without it, the
        // existing-output refusal would answer first.
        const Outcome outcome = runTool({"-e", "--force", "--password-file", passwordFile(tooLong), plain});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tandemvale-cli: Password is too long.\n");
    }
}

// ---- failures of one FILE ------------------------------------------------

TEST_F(ToolTest, WrongPasswordLeavesNoOutput)
{
    const std::string plain = folder / "diary.txt";
    writeFile(plain, "dear diary");
    expectSuccess(encrypt(plain, "right"));
    std::filesystem::remove(plain);

    // The password file holds "wrong", but the file was sealed with "right".
    const Outcome outcome = decrypt(plain + ".aes", "wrong");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, plain + ".aes: Wrong password (or file is corrupted).\n");
    // Not even an empty diary.txt is left by the failed decryption.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"diary.txt.aes", "password"}));
}

TEST_F(ToolTest, ExistingOutputIsRefusedWithoutForceBeforeThePasswordIsAsked)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "new content");
    writeFile(plain + ".aes", "precious");

    // No --password-file is given, so a password would have to be typed. The check below shows it
    // never was.
    const Outcome outcome = runTool({"-e", plain});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, plain + ": \"" + plain + ".aes\" already exists; use --force to replace it.\n");
    EXPECT_EQ(readFile(plain + ".aes"), "precious");
    // The output check comes before the prompt, so a user types nothing for a run that cannot
    // write.
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, DanglingLinkAtTheOutputCountsAsExisting)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    // The link points at a name that does not exist. exists() uses symlink_status, so the link
    // itself still counts.
    std::filesystem::create_symlink(folder / "gone", plain + ".aes");

    EXPECT_EQ(encrypt(plain, "pw").status, 1);
    // The link is neither followed nor replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(plain + ".aes"));
}

TEST_F(ToolTest, ForceReplacesAnExistingOutputOnlyWhenTheRunSucceeds)
{
    const std::string plain = folder / "letter";
    writeFile(plain, "version one");
    expectSuccess(encrypt(plain, "pw"));
    // The plaintext now differs from what the .aes file holds, so a replacement would show.
    writeFile(plain, "keep me");

    // A wrong password fails before any plaintext is written...
    EXPECT_EQ(decrypt(plain + ".aes", "not pw", {"--force"}).status, 1);
    EXPECT_EQ(readFile(plain), "keep me");

    // ...a damaged ciphertext only at the end, after the plaintext went out.
    std::string damaged = readFile(plain + ".aes");
    // The flip is 40 bytes from the end. The password check passes and only the HMAC at the end
    // fails.
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged.aes", damaged);
    const Outcome bad = decrypt(folder / "damaged.aes", "pw", {"--force", "-o", plain});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, folder / "damaged.aes" + ": Bad HMAC (file is corrupted).\n");
    // The existing output is untouched even though the plaintext was produced before the failure
    // showed.
    EXPECT_EQ(readFile(plain), "keep me");

    expectSuccess(decrypt(plain + ".aes", "pw", {"--force"}));
    EXPECT_EQ(readFile(plain), "version one");
    // The failures left no temporary or partial file behind.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"letter", "letter.aes", "damaged.aes", "password"}));
}

TEST_F(ToolTest, OutputThatIsTheInputIsRefusedEvenWithForce)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    std::filesystem::create_hard_link(plain, folder / "hard");
    std::filesystem::create_symlink(plain, folder / "soft");
    std::filesystem::create_directory(folder / "sub");

    // The same file named directly, through sub/.., through a hard link and through a symlink.
    // Each must be caught even with --force.
    for (const std::string& output : {plain, folder / "sub/../a.txt", folder / "hard", folder / "soft"}) {
        SCOPED_TRACE(output);
        const Outcome outcome = encrypt(plain, "pw", {"--force", "-o", output});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, plain + ": Input and output files are the same.\n");
        // The input still holds its content after every refused run.
        EXPECT_EQ(readFile(plain), "content");
    }
}

TEST_F(ToolTest, InputsThatAreNotFilesAreRefused)
{
    std::filesystem::create_directory(folder / "photos");
    // Refused without waiting for a writer that never comes.
    const std::string pipe = folder / "pipe";
    // Opening a FIFO for reading would block until a writer appears, so the input must be refused
    // before it is opened.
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
    // Nothing was written for any refused input.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"photos", "pipe", "password"}));
}

TEST_F(ToolTest, SeveralFilesGoOnPastOneThatFails)
{
    writeFile(folder / "a", "first");
    writeFile(folder / "c", "third");

    // withPassword puts the extras before its FILE, so the order is b, c, a. The failing b is in
    // the middle, and both of its neighbours are still encrypted.
    const Outcome outcome = encrypt(folder / "a", "pw", {folder / "b", folder / "c"});  // b does not exist

    // One failed FILE is enough to make the run's status 1.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, folder / "b" + ": Selected file does not exist!\n");
    EXPECT_TRUE(exists(folder / "a.aes"));
    EXPECT_TRUE(exists(folder / "c.aes"));

    std::filesystem::remove(folder / "a");
    std::filesystem::remove(folder / "c");
    // One password serves both FILEs, and the run ends with status 0 and no output.
    expectSuccess(decrypt(folder / "a.aes", "pw", {folder / "c.aes"}));
    EXPECT_EQ(readFile(folder / "c"), "third");
}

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
    // The last four characters are dropped as characters and not bytes: "a€€€€" gives "a". Names
    // of four characters or fewer give an empty string, and the extension is not checked, so
    // "notes.txt" gives "notes".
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

    // 60000 bytes is below the engine's 64 KiB buffers, so every FILE fails while the tool's small
    // allocations still succeed.
    failAllocationsFrom = 60000;
    // The extra FILE comes first, so the messages are for a and then b. Both are tried.
    const Outcome perFile = encrypt(second, "pw", {first});
    // Reset right after the run, so googletest's own allocations in the checks are not refused.
    failAllocationsFrom = 0;
    EXPECT_EQ(perFile.status, 1);
    // Each FILE gets its own message, and the run goes on to the next one.
    EXPECT_EQ(perFile.err, first + ": Not enough memory.\n" + second + ": Not enough memory.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));

    // The prompt throws bad_alloc. This happens before any FILE, so the message carries the tool's
    // name and the run ends.
    prompt.outOfMemory = true;
    const Outcome asking = runTool({"-e", first});
    EXPECT_EQ(asking.status, 1);
    EXPECT_EQ(asking.err, "tandemvale-cli: Not enough memory.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));
}

TEST_F(ToolTest, DecryptionWithNoNameLeftAsksForAnOutput)
{
    const testsupport::WorkingFolder inside(folder.path());
    // ".aes" has four characters, so dropping them leaves no name.
    writeFile(folder / ".aes", "whatever");

    const Outcome outcome = decrypt(".aes", "pw");

    EXPECT_EQ(outcome.status, 1);
    // The run refuses instead of writing to an empty path.
    EXPECT_EQ(outcome.err, ".aes: The output's name would be empty (the name has four characters or fewer); "
                           "name it with -o OUTPUT.\n");
}

TEST_F(ToolTest, NotAnEncryptedFileLeavesNoOutput)
{
    const std::string notes = folder / "notes.txt";
    // Long enough to pass for a header, but not an encrypted file.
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
    // The flag is already set when the run starts. The first FILE stops at once, and b is never
    // tried.
    const volatile std::sig_atomic_t interruptedBy = SIGINT;
    std::ostringstream out, err;
    std::istringstream in;
    ToolIo io(out, err, in, prompt);
    // This test builds its own ToolIo, so the fixture's interruptedBy is not used here.
    io.interruptedBy = &interruptedBy;

    const int status = run({"-e", "--password-file", passwordFile("pw"), folder / "a", folder / "b"}, io);

    EXPECT_EQ(status, 1);
    // Only a is reported: after an interruption the run does not go on to the next FILE.
    EXPECT_EQ(err.str(), folder / "a" + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));
}

TEST_F(ToolTest, InterruptionOfAStreamSaysItsOutputIsIncomplete)
{
    writeFile(folder / "a", "first");
    // The fixture's flag is seen during the run as a caught SIGTERM.
    interruptedBy = SIGTERM;

    const Outcome outcome = encrypt(folder / "a", "pw", {"-o", "-"});

    EXPECT_EQ(outcome.status, 1);
    // What already went to standard output cannot be taken back, so the message says so instead of
    // claiming nothing was written.
    EXPECT_EQ(outcome.err, folder / "a" + ": Interrupted; what went to standard output is incomplete.\n");
}

// ---- progress ------------------------------------------------------------

TEST_F(ToolTest, ProgressLineOnlyForLargeFilesWhenStandardErrorIsATerminal)
{
    const std::string plain = folder / "big";
    writeFile(plain, sampleBytes(300 * 1024));
    // The file is 300 KiB, above a 100 KiB threshold.
    progressThreshold = 100 * 1024;

    errIsTerminal = false;
    // With standard error not a terminal there is no progress line, so err stays empty.
    expectSuccess(encrypt(plain, "pw"));

    errIsTerminal = true;
    const Outcome shown = encrypt(plain, "pw", {"--force"});
    EXPECT_EQ(shown.status, 0);
    // The line starts at 0% after a carriage return and ends at 100% with a line ending.
    EXPECT_EQ(shown.err.rfind("\r" + plain + ": 0%", 0), 0u) << shown.err;
    EXPECT_NE(shown.err.find("\r" + plain + ": 100%\n"), std::string::npos) << shown.err;

    progressThreshold = 300 * 1024;  // "larger than": a file of exactly the threshold shows none
    expectSuccess(encrypt(plain, "pw", {"--force"}));
}

// ---- format versions, tests, information, pipes ---------------------------

TEST_F(ToolTest, MisuseOfTheNewOptionsSaysWhatIsWrongAndWritesNothing)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    const std::string pw = passwordFile("pw\n");
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // Each case gives an argument list and the problem line that must come before the usage line.
    // The checks below require status 2, nothing written and no prompt.
    std::vector<Case> cases = {
        {{"-e", "--format", "4", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "1", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "3.0", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "", plain}, "Option --format takes 2 or 3."},
        {{"-e", plain, "--format"}, "Option --format needs a value."},
        {{"-e", "--format", "3", "--format", "3", plain}, "Option --format is given twice."},
        {{"-d", "--format", "2", plain},
         "Option --format is for -e only; -d, -t and --info find the version in the file."},
        {{"-t", "--format", "3", plain},
         "Option --format is for -e only; -d, -t and --info find the version in the file."},
        {{"-e", "--iterations", "1000", plain}, "Option --iterations goes with --format 3 only."},
        {{"-e", "--format", "2", "--iterations", "1000", plain},
         "Option --iterations goes with --format 3 only."},
        {{"-d", "--iterations", "1000", plain}, "Option --iterations goes with --format 3 only."},
        {{"-t", "-o", folder / "out", plain}, "Option -o does not go with -t."},
        {{"-t", "--force", plain}, "Option --force does not go with -t."},
        {{"--info", "-o", folder / "out", plain}, "Option -o does not go with --info."},
        {{"--info", "--force", plain}, "Option --force does not go with --info."},
        {{"--info", "--password-file", pw, plain}, "Option --password-file does not go with --info."},
        {{"-e", "-t", plain}, "Choose only one of -e, -d, -t and --info."},
        {{"--info", "-d", plain}, "Choose only one of -e, -d, -t and --info."},
        {{"-e", "-d", plain}, "Choose only one of -e, -d, -t and --info."},
        {{plain}, "Choose -e (encrypt), -d (decrypt), -t (test) or --info."},
        {{"-e", "--password-file", pw, "-"},
         "Reading standard input ('-') needs -o OUTPUT (-o - for standard output)."},
        {{"-d", "--password-file", pw, "-"},
         "Reading standard input ('-') needs -o OUTPUT (-o - for standard output)."},
        {{"-e", "--password-file", "-", "-o", folder / "out", "-"},
         "Standard input can not give both the password and a FILE; use --password-file with a file."},
        {{"-t", "--password-file", "-", "-"},
         "Standard input can not give both the password and a FILE; use --password-file with a file."},
        {{"-t", "--password-file", pw, "-", "-"}, "Standard input ('-') can be read only once."},
        {{"--info", "-", "-"}, "Standard input ('-') can be read only once."},
    };
    // Digits only, within the range.
    for (const char* count : {"0", "5000001", "-1", "+5", "1e6", " 5", "5 ", "", "18446744073709551617"})
        cases.push_back({{"-e", "--format", "3", "--iterations", count, plain},
                         "Option --iterations takes a whole number from 1 to 5,000,000."});
    // Any misuse must stop before a file is read or written.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = runTool(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("tandemvale-cli: " + c.problem + "\n" + usage, 0), 0u) << outcome.err;
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, EachFormatVersionIsWrittenAsAskedAndReadBack)
{
    const std::string plain = folder / "a.txt";
    const std::string original = sampleBytes(65536 + 21);
    const struct {
        std::vector<std::string> options;
        char version;
    } cases[] = {
        {{}, 2},
        {{"--format", "2"}, 2},
        {{"--format", "3", "--iterations", "1"}, 3},
        {{"--iterations", "1000", "--format", "3"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        writeFile(plain, original);
        std::filesystem::remove(plain + ".aes");
        expectSuccess(encrypt(plain, "pw", c.options));
        // Byte 3 of the file holds the format version.
        EXPECT_EQ(readFile(plain + ".aes")[3], c.version);

        std::filesystem::remove(plain);
        expectSuccess(decrypt(plain + ".aes", "pw"));
        EXPECT_TRUE(readFile(plain) == original);
        // -t passes with the right password and gives the wrong-password message for either
        // version.
        expectSuccess(withPassword("-t", plain + ".aes", "pw", {}));
        EXPECT_EQ(withPassword("-t", plain + ".aes", "not pw", {}).err,
                  plain + ".aes: Wrong password (or file is corrupted).\n");
    }
}

TEST_F(ToolTest, IterationsTakeTheWholeRangeAndDefaultTo300000)
{
    const struct {
        std::vector<std::string> args;
        std::uint32_t iterations;
    } cases[] = {
        {{"-e", "--format", "3", "f"}, 300000},
        {{"-e", "--format", "3", "--iterations", "1", "f"}, 1},
        {{"-e", "--format", "3", "--iterations", "5000000", "f"}, 5000000},
        {{"-e", "--format", "3", "--iterations", "0300000", "f"}, 300000},
    };
    for (const auto& c : cases) {
        // Only the parser runs here. "f" is never opened.
        const ParsedArguments parsed = parseArguments(c.args);
        ASSERT_EQ(parsed.action, ParsedArguments::Action::Run) << parsed.problem;
        // --format 3 alone sets the iteration count to 300000.
        EXPECT_EQ(parsed.options.format.version, 3);
        EXPECT_EQ(parsed.options.format.iterations, c.iterations);
    }
}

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
        // Typing the password as UTF-8 must open the file, whatever encoding the password file
        // used.
        prompt.answers = {password};
        expectSuccess(runTool({"-d", plain + ".aes"}));
        EXPECT_EQ(readFile(plain), "payload");
    }
}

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
        // The message is prefixed with the password file's path, not the FILE's.
        EXPECT_EQ(outcome.err, pw + ": " + c.message + "\n");
        // The refusal comes before any output is created.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
}

TEST_F(ToolTest, EncryptionReadsStandardInputAndWritesStandardOutput)
{
    const std::string original = sampleBytes(2 * 65536 + 7);
    const std::string named = folder / "named";
    writeFile(named, original);
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"pipe to file", "-", folder / "sealed.aes"},
        {"file to pipe", named, "-"},
        {"pipe to pipe", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "sealed.aes");
        // A named input gets an empty standard input, so the data can only have come from the
        // named file.
        standardInput = c.input == "-" ? original : "";
        const Outcome outcome = encrypt(c.input, "pw", {"-o", c.output});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        if (c.output == "-") {
            // The magic at the start shows the encrypted file was written to standard output.
            EXPECT_EQ(outcome.out.substr(0, 3), "AES");
            writeFile(folder / "sealed.aes", outcome.out);
        } else {
            EXPECT_EQ(outcome.out, "");
        }
        const Outcome opened = decrypt(folder / "sealed.aes", "pw", {"-o", "-"});
        EXPECT_EQ(opened.status, 0);
        // Only the size is printed on a mismatch, not the whole data.
        EXPECT_TRUE(opened.out == original) << "decrypted " << opened.out.size() << " bytes";
    }
}

TEST_F(ToolTest, DecryptionToStandardOutputReleasesNothingBeforeTheWholeFileChecksOut)
{
    const std::string original = sampleBytes(3 * 65536 + 100);
    const std::string plain = folder / "plain";
    writeFile(plain, original);
    expectSuccess(encrypt(plain, "pw"));
    const std::string sealed = readFile(plain + ".aes");
    std::string lastBlockFlipped = sealed;
    // The flip is 40 bytes from the end, inside the last part of the ciphertext.
    lastBlockFlipped[sealed.size() - 40] ^= 0x01;
    std::string firstBlockFlipped = sealed;
    // The flip is counted back from the end over the trailer and every whole 16-byte block of
    // plaintext. This puts it near the start of the ciphertext.
    firstBlockFlipped[sealed.size() - 33 - 16 * (original.size() / 16)] ^= 0x01;

    const struct {
        const char* name;
        std::string file;
        std::string password;
        std::string error;
    } cases[] = {
        {"wrong password", sealed, "not pw", "Wrong password (or file is corrupted)."},
        {"damaged last block", lastBlockFlipped, "pw", "Bad HMAC (file is corrupted)."},
        {"damaged first block", firstBlockFlipped, "pw", "Bad HMAC (file is corrupted)."},
        {"truncated", sealed.substr(0, sealed.size() - 1), "pw", "File is corrupted."},
    };
    const std::string input = folder / "in.aes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(input, c.file);
        const Outcome outcome = decrypt(input, c.password, {"-o", "-"});
        EXPECT_EQ(outcome.status, 1);
        // A named input is checked in full before any plaintext reaches standard output, so no
        // case leaks any bytes.
        EXPECT_EQ(outcome.out.size(), 0u);
        EXPECT_EQ(outcome.err, input + ": " + c.error + "\n");
    }

    writeFile(input, sealed);
    const Outcome good = decrypt(input, "pw", {"-o", "-"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    EXPECT_TRUE(good.out == original);
    // Runs to standard output leave no temporary file in the folder.
    EXPECT_EQ(folderContents(), (std::set<std::string>{"plain", "plain.aes", "in.aes", "password"}));
}

TEST_F(ToolTest, CiphertextIsNeverWrittenToATerminal)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    // Standard output now counts as a terminal for the runs that follow.
    outIsTerminal = true;

    prompt.answers = {"pw", "pw"};
    const Outcome refused = runTool({"-e", "-o", "-", plain});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "tandemvale-cli: Ciphertext is not written to a terminal; redirect standard output "
              "or name a file with -o OUTPUT.\n");
    // The refusal comes before the password prompt.
    EXPECT_TRUE(prompt.asked.empty());

    // Plaintext is the user's own to look at.
    outIsTerminal = false;
    expectSuccess(encrypt(plain, "pw"));
    // Switched back on only after the encryption into a file.
    outIsTerminal = true;
    const Outcome shown = decrypt(plain + ".aes", "pw", {"-o", "-"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "content");
}

TEST_F(ToolTest, TestChecksEveryFileAndWritesNothing)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, sampleBytes(65536 + 3));
    expectSuccess(encrypt(plain, "pw"));
    std::string damaged = readFile(plain + ".aes");
    // The flip is 40 bytes from the end, so only the HMAC check catches it.
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged.aes", damaged);
    writeFile(folder / "notes.txt", std::string(200, 'n'));
    // Every -t run must leave exactly these names.
    const auto before = folderContents();

    const struct {
        std::string file;
        std::string password;
        std::string error;  // empty: the test passes
    } cases[] = {
        {plain + ".aes", "pw", ""},
        {plain + ".aes", "wrong", "Wrong password (or file is corrupted)."},
        {folder / "damaged.aes", "pw", "Bad HMAC (file is corrupted)."},
        {folder / "notes.txt", "pw", "File is corrupted or not an AES Crypt (or Vendrillon) file."},
        {folder / "missing.aes", "pw", "Selected file does not exist!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        const Outcome outcome = withPassword("-t", c.file, c.password, {});
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.error.empty() ? "" : c.file + ": " + c.error + "\n");
        EXPECT_EQ(folderContents(), before);
    }

    // Asked once, as for decryption, and every FILE is tried.
    prompt.answers = {"pw"};
    // The damaged file sits between two good ones. All three are checked, only the damaged one is
    // reported, and one failure makes the status 1.
    const Outcome several = runTool({"-t", plain + ".aes", folder / "damaged.aes", plain + ".aes"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.err, folder / "damaged.aes" + ": Bad HMAC (file is corrupted).\n");
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Password: "}));
}

TEST_F(ToolTest, PipedCiphertextIsDecryptedAndTested)
{
    const std::string original = sampleBytes(3 * 65536 + 5);
    writeFile(folder / "plain", original);
    expectSuccess(encrypt(folder / "plain", "pw", {"-o", folder / "v2.aes"}));
    expectSuccess(
        encrypt(folder / "plain", "pw", {"--format", "3", "--iterations", "10", "-o", folder / "v3.aes"}));

    for (const char* sealed : {"v2.aes", "v3.aes"}) {
        SCOPED_TRACE(sealed);
        // The flip further down changes this copy for the rest of the round.
        standardInput = readFile(folder / sealed);

        const Outcome toPipe = decrypt("-", "pw", {"-o", "-"});
        EXPECT_EQ(toPipe.status, 0) << toPipe.err;
        EXPECT_TRUE(toPipe.out == original);

        expectSuccess(decrypt("-", "pw", {"-o", folder / "opened"}));
        EXPECT_TRUE(readFile(folder / "opened") == original);
        std::filesystem::remove(folder / "opened");

        // -t reads the whole stream and writes nothing.
        expectSuccess(withPassword("-t", "-", "pw", {}));

        // A damaged pipe fails with the file's message; a named output never
        // appears, and what went down a pipe is to be discarded.
        standardInput[standardInput.size() - 40] ^= 0x01;
        const Outcome damaged = decrypt("-", "pw", {"-o", folder / "opened"});
        EXPECT_EQ(damaged.status, 1);
        EXPECT_EQ(damaged.err, "-: Bad HMAC (file is corrupted).\n");
        // A named output appears only after the whole stream checks out.
        EXPECT_FALSE(exists(folder / "opened"));
        EXPECT_EQ(withPassword("-t", "-", "pw", {}).status, 1);

        // Into a pipe the plaintext has streamed out before the end shows the
        // damage: the status and the message say to discard it.
        const Outcome streamed = decrypt("-", "pw", {"-o", "-"});
        EXPECT_EQ(streamed.status, 1);
        EXPECT_EQ(streamed.err, "-: Bad HMAC (file is corrupted).\n");
        // Part of the plaintext already went out before the failure showed.
        EXPECT_FALSE(streamed.out.empty());
    }
}

TEST_F(ToolTest, InfoAsksNoPasswordEvenWithoutATerminal)
{
    writeFile(folder / "a.aes", "whatever");
    // Without a terminal, any password prompt would fail the run.
    prompt.hasTerminal = false;
    const Outcome outcome = runTool({"--info", folder / "a.aes"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // The only error is about the file's content; no password was asked for.
    EXPECT_EQ(outcome.err,
              folder / "a.aes" + ": File is corrupted or not an AES Crypt (or Vendrillon) file.\n");
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, HelpDescribesTheNewOptions)
{
    const Outcome help = runTool({"--help"});
    // Each string must appear in the help text: an option, a FILE form, a supported encoding, or a
    // line on versions and on discarding streamed output.
    for (const char* option : {"-t ", "--info", "--format 2|3", "--iterations N", "-o -", "FILE '-'",
                               "UTF-16", "Reads versions 0 to 3", "writes version 2, or version 3",
                               "discard what was written", "\"Key derivation\""})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tandemvale::cli
