// The tool run in-process: arguments, password sources, refusals, output
// safety and exit codes, with a scripted terminal in place of /dev/tty.
#include <deque>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "cli/Tool.h"

namespace tandemvale::cli {
namespace {

using testing::exists;
using testing::readFile;
using testing::sampleBytes;
using testing::ScratchFolder;
using testing::writeFile;

const std::string usage =
    "Usage: tandemvale-cli (-e | -d) [-o OUTPUT] [--password-file FILE] [--force] FILE...\n";

class ScriptedPrompt : public PasswordPrompt {
public:
    std::optional<std::string> ask(const std::string& prompt) override
    {
        asked.push_back(prompt);
        if (!hasTerminal)
            return std::nullopt;
        if (answers.empty())
            return std::string();
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }

    bool hasTerminal = true;
    std::deque<std::string> answers;
    std::vector<std::string> asked;
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ToolTest : public ::testing::Test {
protected:
    Outcome runTool(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(standardInput);
        ToolIo io{out, err, in, prompt, errIsTerminal, progressThreshold};
        const int status = run(args, io);
        return {status, out.str(), err.str()};
    }

    // A password file holding `content` exactly.
    std::string passwordFile(const std::string& content)
    {
        const std::string path = folder / "password";
        writeFile(path, content);
        return path;
    }

    // Runs `mode` ("-e" or "-d") on `file` with the password from a file.
    Outcome withPassword(const char* mode, const std::string& file, const std::string& password,
                         std::vector<std::string> extra)
    {
        std::vector<std::string> args{mode, "--password-file", passwordFile(password + "\n")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return runTool(args);
    }
    Outcome encrypt(const std::string& file, const std::string& password, std::vector<std::string> extra = {})
    {
        return withPassword("-e", file, password, std::move(extra));
    }
    Outcome decrypt(const std::string& file, const std::string& password, std::vector<std::string> extra = {})
    {
        return withPassword("-d", file, password, std::move(extra));
    }

    // The names in the scratch folder, to show that a failed run left no
    // temporary or partial file behind.
    std::set<std::string> folderContents() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    ScratchFolder folder;
    ScriptedPrompt prompt;
    std::string standardInput;
    bool errIsTerminal = false;
    std::uint64_t progressThreshold = std::uint64_t{64} * 1024 * 1024;
};

void expectSuccess(const Outcome& outcome)
{
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");
}

// ---- round trips ---------------------------------------------------------

TEST_F(ToolTest, RoundTripRestoresEveryByteUnderTheWindowsNames)
{
    // The last one spans several of the tool's chunks.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{2 * 65536 + 5},
                             std::size_t{3 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(size);
        const std::string original = sampleBytes(size);
        const std::string plain = folder / ("report" + std::to_string(size) + ".pdf");
        writeFile(plain, original);

        expectSuccess(encrypt(plain, "correct horse"));
        ASSERT_TRUE(exists(plain + ".aes"));
        EXPECT_EQ(readFile(plain + ".aes").substr(0, 3), "AES");

        std::filesystem::remove(plain);
        expectSuccess(decrypt(plain + ".aes", "correct horse"));
        EXPECT_EQ(readFile(plain), original);
    }
}

TEST_F(ToolTest, OutputOptionNamesTheOutputInBothDirections)
{
    const std::string plain = folder / "notes";
    writeFile(plain, "meeting at noon");

    expectSuccess(encrypt(plain, "pw", {"-o", folder / "sealed.bin"}));
    expectSuccess(decrypt(folder / "sealed.bin", "pw", {"-o", folder / "opened.txt"}));

    EXPECT_EQ(readFile(folder / "opened.txt"), "meeting at noon");
    EXPECT_FALSE(exists(plain + ".aes"));
}

TEST_F(ToolTest, TerminalIsAskedTwiceToEncryptAndOnceToDecrypt)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "secret");

    prompt.answers = {"  blanks count  ", "  blanks count  "};
    expectSuccess(runTool({"-e", plain}));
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

// ---- refusals before any file is touched ---------------------------------

TEST_F(ToolTest, MisuseShowsTheUsageOnStandardErrorAndExitsTwo)
{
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
        EXPECT_EQ(outcome.err.rfind("tandemvale-cli: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(usage), std::string::npos) << outcome.err;
    }
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, HelpAndVersionGoToStandardOutputAndExitZero)
{
    for (const char* help : {"-h", "--help"}) {
        const Outcome outcome = runTool({"-e", help});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out.rfind(usage, 0), 0u);
        EXPECT_NE(outcome.out.find("--force"), std::string::npos);
        EXPECT_EQ(outcome.err, "");
    }
    const Outcome version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "2.0.8\n");
}

TEST_F(ToolTest, DoubleDashEndsTheOptions)
{
    const std::string plain = folder / "-e";
    writeFile(plain, "odd name");
    const testing::WorkingFolder inside(folder.path());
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
        writeFile(pw, c.passwordFileContent);
        prompt.answers = c.typed;
        prompt.hasTerminal = c.hasTerminal;

        const Outcome outcome = runTool(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.error);
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
}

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

// ---- failures of one FILE ------------------------------------------------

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
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged.aes", damaged);
    const Outcome bad = decrypt(folder / "damaged.aes", "pw", {"--force", "-o", plain});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, folder / "damaged.aes" + ": Bad HMAC (file is corrupted).\n");
    EXPECT_EQ(readFile(plain), "keep me");

    expectSuccess(decrypt(plain + ".aes", "pw", {"--force"}));
    EXPECT_EQ(readFile(plain), "version one");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"letter", "letter.aes", "damaged.aes", "password"}));
}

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
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {folder / "missing.txt", "Selected file does not exist!"},
        {folder / "photos", "Please select a file, not a folder!"},
        {"/dev/null", "Not a regular file."},
    };
    for (const auto& c : cases) {
        const Outcome outcome = encrypt(c.input, "pw");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.input + ": " + c.message + "\n");
    }
    EXPECT_EQ(folderContents(), (std::set<std::string>{"photos", "password"}));
}

TEST_F(ToolTest, SeveralFilesGoOnPastOneThatFails)
{
    writeFile(folder / "a", "first");
    writeFile(folder / "c", "third");

    const Outcome outcome = encrypt(folder / "a", "pw", {folder / "b", folder / "c"});  // b does not exist

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, folder / "b" + ": Selected file does not exist!\n");
    EXPECT_TRUE(exists(folder / "a.aes"));
    EXPECT_TRUE(exists(folder / "c.aes"));

    std::filesystem::remove(folder / "a");
    std::filesystem::remove(folder / "c");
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
    for (const auto& [input, expected] : names)
        EXPECT_EQ(decryptedName(input), expected) << input;
}

TEST_F(ToolTest, DecryptionWithNoNameLeftAsksForAnOutput)
{
    const testing::WorkingFolder inside(folder.path());
    writeFile(folder / ".aes", "whatever");

    const Outcome outcome = decrypt(".aes", "pw");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, ".aes: The output's name would be empty (the name has four characters or fewer); "
                           "name it with -o OUTPUT.\n");
}

TEST_F(ToolTest, NotAnEncryptedFileLeavesNoOutput)
{
    const std::string notes = folder / "notes.txt";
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
    const volatile std::sig_atomic_t interruptedBy = SIGINT;
    std::ostringstream out, err;
    std::istringstream in;
    ToolIo io{out, err, in, prompt};
    io.interruptedBy = &interruptedBy;

    const int status = run({"-e", "--password-file", passwordFile("pw"), folder / "a", folder / "b"}, io);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), folder / "a" + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(folderContents(), (std::set<std::string>{"a", "b", "password"}));
}

// ---- progress ------------------------------------------------------------

TEST_F(ToolTest, ProgressLineOnlyForLargeFilesWhenStandardErrorIsATerminal)
{
    const std::string plain = folder / "big";
    writeFile(plain, sampleBytes(300 * 1024));
    progressThreshold = 100 * 1024;

    errIsTerminal = false;
    expectSuccess(encrypt(plain, "pw"));

    errIsTerminal = true;
    const Outcome shown = encrypt(plain, "pw", {"--force"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err.rfind("\r" + plain + ": 0%", 0), 0u) << shown.err;
    EXPECT_NE(shown.err.find("\r" + plain + ": 100%\n"), std::string::npos) << shown.err;

    progressThreshold = 300 * 1024;  // "larger than": a file of exactly the threshold shows none
    expectSuccess(encrypt(plain, "pw", {"--force"}));
}

}  // namespace
}  // namespace tandemvale::cli
