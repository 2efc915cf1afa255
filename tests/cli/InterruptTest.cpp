// Ctrl+C in the middle of a file: the built tool, its reading on a thread of
// the pipeline, and a real SIGINT. The run must stop, remove its unfinished
// output and die of the signal, as the shell expects.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using tandemvale::cli::testsupport::ScratchFolder;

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

TEST(Interrupt, CtrlCInTheMiddleOfAFileLeavesNothingBehind)
{
    ScratchFolder folder, streams;
    const std::string plain = folder / "big", password = folder / "password";
    // Large enough that the run is still going when the signal comes.
    writeFile(plain, 64 * 1024 * 1024);
    std::ofstream(password) << "pw\n";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = streams / "stderr";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{TANDEMVALE_CLI_BINARY, "-e", "--password-file", password, plain};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holdsOutputIn(child, folder.path(), {plain, password})
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    std::ifstream errStream(err);
    const std::string message((std::istreambuf_iterator<char>(errStream)), {});
    EXPECT_EQ(message, plain + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"big", "password"}));
}

}  // namespace
