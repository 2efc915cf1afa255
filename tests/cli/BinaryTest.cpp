// The built tandemvale-cli run as a user runs it: a separate process with
// its own standard streams, exit status and (or no) controlling terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "version.h"

// Declared here so every spawned run gets the test runner's own environment, passed unchanged to
// posix_spawn below.
extern char** environ;

namespace tandemvale::tooltest {
namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// Path of the built tool, used both as the program to start and as argv[0] of every run.
const std::string binary = TANDEMVALE_CLI_BINARY;

// The result of a detached run: the exit status as exitStatus reports it, and the whole of
// standard output and standard error, read back from their files after the child has exited.
struct Finished {
    int status;
    std::string out;
    std::string err;
};

// Waits for the child, retrying when a signal interrupts waitpid. A normal exit gives its code;
// death by a signal gives 128 plus the signal number, as shells report it, so SIGKILL (9) gives
// 137.
int exitStatus(pid_t child)
{
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The pointers point into the strings' own buffers, so args must outlive the result and must not
// change while it is used. The final nullptr is the terminator that posix_spawn and execv require.
std::vector<char*> argumentVector(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs the tool in a new session, so that it has no controlling terminal
// whatever the test runner has, with the streams going through files.
Finished runDetached(const ScratchFolder& folder, std::vector<std::string> args,
                     const std::string& standardInput = "")
{
    // The same three files in the folder serve every run: standard input is rewritten each time
    // and the output files are truncated on open.
    const std::string in = folder / "stdin", out = folder / "stdout", err = folder / "stderr";
    // An empty standardInput leaves an empty file, so the tool meets end of input at once instead
    // of waiting.
    writeFile(in, standardInput);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the tool starts, replacing descriptors 0, 1 and 2 with
    // the files.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session has no controlling terminal, so the tool cannot prompt for a password; the
    // noTerminal case in the test below relies on this.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    args.insert(args.begin(), binary);
    std::vector<char*> argv = argumentVector(args);
    pid_t child = 0;
    // posix_spawn returns an error number rather than setting errno; any nonzero value means the
    // tool did not start.
    const int spawned = ::posix_spawn(&child, binary.c_str(), &actions, &attributes, argv.data(), environ);
    // Both objects are released before the check, so the throw below does not leak them.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + binary);

    // The output files are read only after the child has exited, so they hold everything it wrote.
    const int status = exitStatus(child);
    return {status, readFile(out), readFile(err)};
}

TEST(Binary, ExitCodesAndMessagesOfARealRun)
{
    ScratchFolder folder;
    writeFile(folder / "a.txt", "alpha");
    writeFile(folder / "b.txt", "beta");

    // "--password-file -" takes the password from standard input, here "pw"; each input gets its
    // own .aes file next to it.
    const Finished encrypted =
        runDetached(folder, {"-e", "--password-file", "-", folder / "a.txt", folder / "b.txt"}, "pw\n");
    EXPECT_EQ(encrypted.status, 0);
    EXPECT_EQ(encrypted.err, "");

    // With b.txt gone, its decryption can succeed while a.txt's collides with the existing a.txt.
    // The run's status is 1, yet b.txt is still restored.
    std::filesystem::remove(folder / "b.txt");
    const Finished oneFails = runDetached(
        folder, {"-d", "--password-file", "-", folder / "a.txt.aes", folder / "b.txt.aes"}, "pw\n");
    EXPECT_EQ(oneFails.status, 1);
    EXPECT_EQ(oneFails.err, folder / "a.txt" + ".aes: \"" + folder / "a.txt"
                                + "\" already exists; use --force to replace it.\n");
    EXPECT_EQ(readFile(folder / "b.txt"), "beta");

    // --force removes the collision, so the only failure left is the wrong password, and a.txt
    // must keep its old content.
    const Finished wrong =
        runDetached(folder, {"-d", "--force", "--password-file", "-", folder / "a.txt.aes"}, "nope\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, folder / "a.txt.aes" + ": Wrong password (or file is corrupted).\n");
    EXPECT_EQ(readFile(folder / "a.txt"), "alpha");

    const Finished noTerminal = runDetached(folder, {"-e", "--force", folder / "a.txt"});
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_NE(noTerminal.err.find("No terminal to ask the password on"), std::string::npos);

    // Two inputs with a single -o is misuse: status 2 and the usage text on standard error only.
    const Finished misuse = runDetached(folder, {"-e", "-o", "x", "a", "b"});
    EXPECT_EQ(misuse.status, 2);
    EXPECT_EQ(misuse.out, "");
    EXPECT_NE(misuse.err.find("Usage: tandemvale-cli"), std::string::npos);

    const Finished help = runDetached(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 checks that the output starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: tandemvale-cli", 0), 0u);

    const Finished version = runDetached(folder, {"--version"});
    EXPECT_EQ(version.out, TANDEMVALE_VERSION "\n");
}

// The shell's own pipes, as scripts use them: the tool's status is saved to a
// file, since a pipeline's status is that of its last command.
int runPipeline(const ScratchFolder& folder, const std::string& script)
{
    // The cd makes relative names in the script resolve in the scratch folder; the braces make the
    // whole script, pipes included, run after it.
    const std::string command = "cd '" + folder.path().string() + "' && { " + script + "; }";
    const int status = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Binary, PipesCarryDataBothWays)
{
    ScratchFolder folder;
    // Five full blocks of 65536 bytes plus 11, so the size is not a multiple of the block size.
    const std::string original = testsupport::sampleBytes(5 * 65536 + 11);
    writeFile(folder / "plain", original);
    writeFile(folder / "pw", "hunter2\n");
    // Quoted so the shell takes the path as a single word.
    const std::string tool = "'" + binary + "'";

    ASSERT_EQ(runPipeline(folder, "cat plain | " + tool + " -e --password-file pw -o - - > sealed 2> err"), 0)
        << readFile(folder / "err");
    // The tool's status is saved inside the group, because the pipeline's own status is cat's.
    ASSERT_EQ(runPipeline(folder, "{ " + tool
                                      + " -d --password-file pw -o - sealed 2> err; echo $? > status; }"
                                        " | cat > opened"),
              0);
    EXPECT_EQ(readFile(folder / "status"), "0\n") << readFile(folder / "err");
    // Comparing with == keeps a mismatch from printing two 327691-byte strings.
    EXPECT_TRUE(readFile(folder / "opened") == original);

    // Pipes on both sides, with a version 3 file.
    ASSERT_EQ(runPipeline(folder, "cat plain | " + tool
                                      + " -e --format 3 --iterations 100 --password-file pw -o - - 2> err"
                                        " | { "
                                      + tool
                                      + " -d --password-file pw -o - - 2>> err; echo $? > status; }"
                                        " | cat > opened"),
              0);
    EXPECT_EQ(readFile(folder / "status"), "0\n") << readFile(folder / "err");
    EXPECT_TRUE(readFile(folder / "opened") == original);

    // A damaged file sends nothing down the pipe, and says why.
    std::string damaged = readFile(folder / "sealed");
    // Flips one bit near the end of the encrypted file; the tool is expected to report a bad HMAC
    // and pass nothing down the pipe.
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged", damaged);
    // The pipeline's status is not checked: cat comes last and succeeds either way.
    runPipeline(folder,
                "{ " + tool
                    + " -d --password-file pw -o - damaged 2> err; echo $? > status; } | cat > opened");
    EXPECT_EQ(readFile(folder / "status"), "1\n");
    EXPECT_EQ(readFile(folder / "opened"), "");
    EXPECT_EQ(readFile(folder / "err"), "damaged: Bad HMAC (file is corrupted).\n");
}

// -t and --info read a pipe as scripts feed them: -t says nothing on
// success and writes nothing anywhere; --info shows the header only.
TEST(Binary, TestAndInfoReadAPipe)
{
    ScratchFolder folder;
    writeFile(folder / "plain", testsupport::sampleBytes(2 * 65536 + 3));
    writeFile(folder / "pw", "hunter2\n");
    const std::string tool = "'" + binary + "'";
    ASSERT_EQ(
        runPipeline(folder, tool + " -e --format 3 --iterations 100 --password-file pw -o sealed plain"), 0);
    std::string damaged = readFile(folder / "sealed");
    damaged[damaged.size() - 40] ^= 0x01;
    writeFile(folder / "damaged", damaged);

    EXPECT_EQ(runPipeline(folder, "cat sealed | " + tool + " -t --password-file pw - > out 2> err"), 0);
    // Concatenating the two files checks that both are empty.
    EXPECT_EQ(readFile(folder / "out") + readFile(folder / "err"), "");
    EXPECT_EQ(runPipeline(folder, "cat damaged | " + tool + " -t --password-file pw - > out 2> err"), 1);
    EXPECT_EQ(readFile(folder / "out"), "");
    // Standard input is named "-" in the message, just as it was named on the command line.
    EXPECT_EQ(readFile(folder / "err"), "-: Bad HMAC (file is corrupted).\n");

    EXPECT_EQ(runPipeline(folder, "cat sealed | " + tool + " --info - > out 2> err"), 0);
    EXPECT_EQ(readFile(folder / "err"), "");
    EXPECT_EQ(readFile(folder / "out"), "-\n"
                                        "  Format version:  3\n"
                                        "  Extension 1:     \"CREATED_BY\" = \"Orvelle Tandemvale 2.0.5\"\n"
                                        "  Key derivation:  PBKDF2-HMAC-SHA512, 100 iterations\n"
                                        "  Ciphertext size: unknown\n"
                                        "  Plaintext size:  unknown\n");
    // Plain bytes are not a valid header, so --info fails with status 1 and writes nothing to
    // standard output.
    EXPECT_EQ(runPipeline(folder, "cat plain | " + tool + " --info - > out 2> err"), 1);
    EXPECT_EQ(readFile(folder / "out"), "");
    EXPECT_EQ(readFile(folder / "err"), "-: File is corrupted or not an AES Crypt (or Vendrillon) file.\n");
}

// ---- the terminal prompt -------------------------------------------------

// A child process on a pseudo-terminal of its own, driven like a user at
// the keyboard.
class TerminalSession {
public:
    // argv is built before the fork, so the child only has to call execv and _exit. forkpty puts
    // the child in a new session whose controlling terminal is the pseudo-terminal; master_ is the
    // keyboard-and-screen end. If exec fails, status 127 is reported through the pseudo-terminal's
    // child.
    explicit TerminalSession(std::vector<std::string> args)
    {
        args.insert(args.begin(), binary);
        std::vector<char*> argv = argumentVector(args);
        child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ < 0)
            throw std::runtime_error("forkpty failed");
        if (child_ == 0) {
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // child_ stays positive only until finish reaps the child; killing and then reaping here
    // leaves no zombie when a test fails early.
    ~TerminalSession()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            exitStatus(child_);
        }
        ::close(master_);
    }
    // A copy would close master_ and kill the child a second time.
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads the screen until `text` appears; false after ten seconds without it.
    bool waitFor(const std::string& text)
    {
        // The deadline is checked only between reads, and readSome can itself block for up to ten
        // seconds, so the worst case is about twenty seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The search starts past the previous match, so waiting for the same text again needs a
        // new occurrence.
        while (screen_.find(text, searchedUpTo_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome())
                return false;
        }
        searchedUpTo_ = screen_.find(text, searchedUpTo_) + text.size();
        return true;
    }

    void type(const std::string& keys)
    {
        // A short write records a fatal failure, but ASSERT only returns from type, so the calling
        // test goes on.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Drains the output before waiting, so a child that is still writing is not left blocked on a
    // full terminal buffer. Reading stops at EIO or after ten quiet seconds.
    int finish()
    {
        while (readSome()) {
        }
        const int status = exitStatus(child_);
        // Marks the child as reaped, so the destructor does not signal a pid that may have been
        // reused.
        child_ = -1;
        return status;
    }

    const std::string& screen() const { return screen_; }

private:
    bool readSome()
    {
        pollfd ready{master_, POLLIN, 0};
        // A timeout of 10000 ms, a timeout or an error all end reading.
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;  // EIO once the child has closed its side
        // The screen keeps everything that appeared, including keys the terminal echoed back.
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t child_ = -1;
    std::string screen_;
    std::size_t searchedUpTo_ = 0;
};

TEST(Binary, TerminalPromptDoesNotEchoThePassword)
{
    ScratchFolder folder;
    writeFile(folder / "a.txt", "alpha");
    writeFile(folder / "password", "hunter2\n");

    // With no --password-file, the tool asks for the password at its terminal.
    TerminalSession session({"-e", folder / "a.txt"});
    ASSERT_TRUE(session.waitFor("Password: ")) << session.screen();
    session.type("hunter2\n");
    ASSERT_TRUE(session.waitFor("Confirm password: ")) << session.screen();
    session.type("hunter2\n");
    EXPECT_EQ(session.finish(), 0) << session.screen();
    // Had the terminal echoed the typed keys, they would appear in the screen text; their absence
    // shows that echo was off.
    EXPECT_EQ(session.screen().find("hunter2"), std::string::npos) << session.screen();

    // What was typed is the password: the file opens with it.
    std::filesystem::remove(folder / "a.txt");
    // The password file holds the same text that was typed, newline included.
    const Finished decrypted =
        runDetached(folder, {"-d", "--password-file", folder / "password", folder / "a.txt.aes"});
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(readFile(folder / "a.txt"), "alpha");
}

TEST(Binary, TerminalPromptRefusesPasswordsThatDiffer)
{
    ScratchFolder folder;
    writeFile(folder / "a.txt", "alpha");

    TerminalSession session({"-e", folder / "a.txt"});
    ASSERT_TRUE(session.waitFor("Password: "));
    session.type("one\n");
    ASSERT_TRUE(session.waitFor("Confirm password: "));
    session.type("two\n");
    EXPECT_EQ(session.finish(), 1);
    EXPECT_NE(session.screen().find("tandemvale-cli: Passwords do not match!"), std::string::npos)
        << session.screen();
    EXPECT_FALSE(exists(folder / "a.txt.aes"));
}

TEST(Binary, CiphertextIsNotWrittenToTheTerminal)
{
    ScratchFolder folder;
    writeFile(folder / "a.txt", "alpha");
    writeFile(folder / "pw", "hunter2\n");

    // "-o -" sends the output to standard output, which here is the terminal.
    TerminalSession session({"-e", "--password-file", folder / "pw", "-o", "-", folder / "a.txt"});
    EXPECT_EQ(session.finish(), 1);
    EXPECT_NE(session.screen().find("tandemvale-cli: Ciphertext is not written to a terminal"),
              std::string::npos)
        << session.screen();
    // AES Crypt files begin with the letters AES, so their absence shows that no ciphertext
    // reached the screen.
    EXPECT_EQ(session.screen().find("AES"), std::string::npos);
}

}  // namespace
}  // namespace tandemvale::tooltest
