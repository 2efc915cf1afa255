// Ctrl+C in the middle of a file: the built tool, its reading on a thread of
// the pipeline, and a real SIGINT. The run must stop, remove its unfinished
// output and die of the signal, as the shell expects.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using tandemvale::testsupport::ScratchFolder;

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.insert(entry.path().filename().string());
    return found;
}

void writeFile(const std::string& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1024 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + i / 4093);
    for (std::size_t done = 0; done < size; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// Whether `pid` holds a file open in `folder` other than those named in
// `known`: its output, which has no name of its own yet.
bool holdsOutputIn(pid_t pid, const fs::path& folder, const std::set<std::string>& known)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder.string() + "/", 0) == 0 && known.count(target) == 0)
            return true;
    }
    return false;
}

// The built tool with `args` (the program first), standard error into
// `errFile`; -1 when it could not be started.
pid_t spawnTool(std::vector<std::string> args, const std::string& errFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const bool started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? child : -1;
}

// A password file and a plaintext of `size` bytes in a scratch folder, for
// runs of the built tool; `streams` takes what the runs print.
struct BuiltToolScene {
    explicit BuiltToolScene(std::size_t size)
    {
        std::ofstream(password) << "pw\n";
        writeFile(plain, size);
    }
    ScratchFolder folder, streams;
    const std::string password = folder / "password", plain = folder / "plain";
    const std::string tool = TANDEMVALE_CLI_BINARY;
};

// Sends SIGINT once `child` writes an output in `folder` (or after 30 s),
// and returns its wait status.
int interruptWhileWriting(pid_t child, const fs::path& folder, const std::set<std::string>& known)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holdsOutputIn(child, folder, known) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(Interrupt, CtrlCInTheMiddleOfAFileLeavesNothingBehind)
{
    ScratchFolder folder, streams;
    const std::string plain = folder / "big", password = folder / "password";
    // Large enough that the run is still going when the signal comes.
    writeFile(plain, 64 * 1024 * 1024);
    std::ofstream(password) << "pw\n";

    const std::string err = streams / "stderr";
    const pid_t child = spawnTool({TANDEMVALE_CLI_BINARY, "-e", "--password-file", password, plain}, err);
    ASSERT_GT(child, 0);
    const int status = interruptWhileWriting(child, folder.path(), {plain, password});

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    std::ifstream errStream(err);
    const std::string message((std::istreambuf_iterator<char>(errStream)), {});
    EXPECT_EQ(message, plain + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"big", "password"}));
}

// The built tool with standard input on a pipe that the test holds open
// and never ends, as a stalled producer does.
class StalledPipeRun {
public:
    // `fileSizeLimit` is the tool's RLIMIT_FSIZE, which its standard output
    // meets when it is a file.
    StalledPipeRun(std::vector<std::string> args, const std::string& standardOutput,
                   const std::string& standardError, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        writeEnd_ = fds[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        args.insert(args.begin(), TANDEMVALE_CLI_BINARY);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The child inherits the limit; this process keeps it only while it
        // starts the child and writes nothing meanwhile.
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit limited{std::min(fileSizeLimit, previous.rlim_max), previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        EXPECT_EQ(::posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
    }
    ~StalledPipeRun()
    {
        endInput();
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    // Stops early, without a SIGPIPE, when the tool has already ended.
    void feed(std::size_t bytes)
    {
        const std::vector<char> block(bytes, 'x');
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        for (std::size_t done = 0; done < bytes;) {
            const ssize_t put = ::write(writeEnd_, block.data() + done, bytes - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        std::signal(SIGPIPE, previous);
    }
    void endInput()
    {
        if (writeEnd_ >= 0)
            ::close(writeEnd_);
        writeEnd_ = -1;
    }
    pid_t pid() const { return child_; }

    // The exit status once the tool ended on its own while its input still
    // stalls; nothing when it is still waiting after a long while (it would
    // wait for the producer forever).
    std::optional<int> endedWhileStalled()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                ended_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    pid_t child_ = 0;
    int writeEnd_ = -1;
    bool ended_ = false;
};

std::string contentOf(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// Ctrl+C while `-e - -o backup.aes --force` waits for a stalled producer,
// with or without the pipe ending at the same moment (a producer killed by
// the same Ctrl+C ends it as if it had finished): the wait ends at once, the
// cut input is never taken for the whole, and the good file at the output
// stays as it was.
TEST(Interrupt, CtrlCOnAStalledPipeKeepsTheExistingOutput)
{
    for (const bool pipeEndsToo : {false, true}) {
        SCOPED_TRACE(pipeEndsToo ? "the pipe ends too" : "the pipe stays open");
        ScratchFolder folder, streams;
        const std::string password = folder / "password", backup = folder / "backup.aes";
        std::ofstream(password) << "pw\n";
        std::ofstream(backup) << "the backup that must survive";
        StalledPipeRun run({"-e", "--force", "--password-file", password, "-o", backup, "-"}, streams / "out",
                           streams / "err");
        run.feed(1024 * 1024);
        while (!holdsOutputIn(run.pid(), folder.path(), {password, backup}))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        ::kill(run.pid(), SIGINT);
        if (pipeEndsToo)
            run.endInput();
        const std::optional<int> status = run.endedWhileStalled();

        ASSERT_TRUE(status.has_value()) << "still waiting for the producer after an interrupt";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "status " << *status;
        EXPECT_EQ(contentOf(streams / "err"), "-: Interrupted; nothing was written.\n");
        EXPECT_EQ(contentOf(backup), "the backup that must survive");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"backup.aes", "password"}));
    }
}

// A sink that fails while the reader waits on a stalled pipe: the run ends
// with the sink's failure, not when the producer finally writes again;
// whether the reader already passed on a chunk (300,000 bytes) or still
// waits to fill its first one (100,000).
TEST(FailingOutput, EndsTheRunWhileTheInputStalls)
{
    for (const std::size_t beforeTheStall : {std::size_t{100000}, std::size_t{300000}}) {
        SCOPED_TRACE(beforeTheStall);
        ScratchFolder folder;
        const std::string password = folder / "password";
        std::ofstream(password) << "pw\n";
        StalledPipeRun run({"-e", "--password-file", password, "-o", "-", "-"}, "/dev/full", folder / "err");
        run.feed(beforeTheStall);

        const std::optional<int> status = run.endedWhileStalled();

        ASSERT_TRUE(status.has_value()) << "still waiting for the producer after the output failed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
        EXPECT_EQ(contentOf(folder / "err"), "-: Unable to write standard output.\n");
    }
}

// An output that takes the header and fails later, while the reader waits
// on a stalled producer after its first chunk: the failure stops the reader
// at once, and the output's failure, the first, is the one reported, not the
// reader's being stopped.
TEST(FailingOutput, AFailureAfterTheHeaderStopsTheStalledReader)
{
    ScratchFolder folder;
    const std::string password = folder / "password";
    std::ofstream(password) << "pw\n";
    StalledPipeRun run({"-e", "--password-file", password, "-o", "-", "-"}, folder / "out", folder / "err",
                       4096);
    run.feed(300000);

    const std::optional<int> status = run.endedWhileStalled();

    ASSERT_TRUE(status.has_value()) << "still waiting for the producer after the output failed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_EQ(contentOf(folder / "err"), "-: Unable to write standard output.\n");
    EXPECT_EQ(fs::file_size(folder / "out"), 4096u) << "the header went out before the failure";
}

// Waits until `pid` has started a thread besides its main one (a batch's
// workers, a pipeline's stages), or 30 s.
void waitForThreads(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const auto threads =
            std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error),
                          fs::directory_iterator());
        if (!error && threads > 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The wait status of `pid` once it ended within `seconds`; nothing (and the
// process killed) when it did not.
std::optional<int> endedWithin(pid_t pid, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Returns once the pipe whose reading end is `pipeEnd` holds data and has
// taken no more for a while (or after 30 s): its writer waits for room. A
// full pipe may hold less than its capacity, in pages the writes half
// filled.
void waitUntilFull(int pipeEnd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int held = 0;
    int unchangedFor = 0;
    while (unchangedFor < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ::ioctl(pipeEnd, FIONREAD, &now);
        unchangedFor = now > 0 && now == held ? unchangedFor + 1 : 0;
        held = now;
    }
}

// A reader that stops reading, as `less` does: the tool fills the pipe and
// waits to write more. Each interrupting signal ends that wait, and the run
// dies of it, saying that standard output is incomplete.
TEST(Interrupt, EverySignalEndsAWriteToAStalledReader)
{
    BuiltToolScene scene(4 * 1024 * 1024);
    auto& [folder, streams, password, plain, tool] = scene;
    ASSERT_EQ(std::system((tool + " -e --password-file " + password + " " + plain).c_str()), 0);

    for (const auto& [signalNumber, mode, input] : {std::tuple{SIGINT, "-d", plain + ".aes"},
                                                    {SIGTERM, "-d", plain + ".aes"},
                                                    {SIGHUP, "-d", plain + ".aes"},
                                                    {SIGINT, "-e", plain}}) {
        SCOPED_TRACE(std::string(mode) + " " + ::strsignal(signalNumber));
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, (streams / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> args{tool, mode, "--password-file", password, "-o", "-", input};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        waitUntilFull(fds[0]);

        ::kill(child, signalNumber);
        const std::optional<int> status = endedWithin(child, 10);
        ::close(fds[0]);

        ASSERT_TRUE(status.has_value()) << "still writing to the stalled reader after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signalNumber) << "status " << *status;
        EXPECT_EQ(contentOf(streams / "err"),
                  input + ": Interrupted; what went to standard output is incomplete.\n");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"password", "plain", "plain.aes"}));
    }
}

// A batch whose FILE '-' waits on a stalled producer: the worker that reads
// it waits together with the interrupt, as a run of one FILE does.
TEST(Interrupt, EverySignalEndsABatchWaitingOnStandardInput)
{
    BuiltToolScene scene(1024);
    auto& [folder, streams, password, plain, tool] = scene;
    ASSERT_EQ(std::system((tool + " -e --password-file " + password + " " + plain).c_str()), 0);

    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signalNumber));
        StalledPipeRun run({"-t", "--password-file", password, plain + ".aes", "-"}, streams / "out",
                           streams / "err");
        run.feed(100);
        waitForThreads(run.pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        ::kill(run.pid(), signalNumber);
        const std::optional<int> status = run.endedWhileStalled();

        ASSERT_TRUE(status.has_value()) << "still waiting for the producer after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signalNumber) << "status " << *status;
        EXPECT_EQ(contentOf(streams / "err"), "-: Interrupted; nothing was written.\n");
    }
}

// The status of `command` run by the shell, with its standard error.
std::pair<int, std::string> shellRun(const std::string& command, const std::string& errFile)
{
    const int status = std::system((command + " 2>" + errFile).c_str());
    return {status, contentOf(errFile)};
}

// A file size limit is an error like a full disk, not a kill that leaves a
// temporary file behind; and --info to a full disk is a failure.
TEST(FailingOutput, FileSizeLimitAndFullStandardOutputAreErrors)
{
    BuiltToolScene scene(2 * 1024 * 1024);
    auto& [folder, streams, password, plain, tool] = scene;

    const auto [limited, limitedErr] = shellRun(
        "ulimit -f 512; exec " + tool + " -e --password-file " + password + " " + plain, streams / "err");
    EXPECT_TRUE(WIFEXITED(limited) && WEXITSTATUS(limited) == 1) << "status " << limited;
    EXPECT_NE(limitedErr.find("File too large"), std::string::npos) << limitedErr;
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"password", "plain"}));

    ASSERT_EQ(std::system((tool + " -e --password-file " + password + " " + plain).c_str()), 0);
    const auto [info, infoErr] = shellRun(tool + " --info " + plain + ".aes >/dev/full", streams / "err");
    EXPECT_TRUE(WIFEXITED(info) && WEXITSTATUS(info) == 1) << "status " << info;
    EXPECT_EQ(infoErr, plain + ".aes: Unable to write standard output.\n");
}

// Ctrl+C in a batch: the signal goes to the main thread while the workers
// run, every file in flight ends with nothing written, no file is started
// after it, the outputs that were there stay as they were, and the tool dies
// of the signal once every worker has cleaned up.
TEST(Interrupt, CtrlCInABatchLeavesEveryExistingOutput)
{
    ScratchFolder folder, streams;
    const std::string password = folder / "password";
    std::ofstream(password) << "pw\n";
    std::vector<std::string> args{TANDEMVALE_CLI_BINARY, "-e", "--force", "--password-file", password};
    std::set<std::string> known{password};
    for (int index = 0; index < 4; ++index) {
        const std::string file = folder / ("file" + std::to_string(index));
        writeFile(file, 48 * 1024 * 1024);
        std::ofstream(file + ".aes") << "the user's copy " << index;
        args.push_back(file);
        known.insert({file, file + ".aes"});
    }
    const std::set<std::string> before = namesIn(folder.path());

    const std::string err = streams / "stderr";
    const pid_t child = spawnTool(args, err);
    ASSERT_GT(child, 0);
    const int status = interruptWhileWriting(child, folder.path(), known);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(contentOf(err), folder / "file0" + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(namesIn(folder.path()), before);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(contentOf(folder / ("file" + std::to_string(index) + ".aes")),
                  "the user's copy " + std::to_string(index));
}

}  // namespace
