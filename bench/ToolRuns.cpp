/*
 * Starts the command-line tool as a child process with posix_spawn, waits for it with wait4 and
 * throws unless it exits with 0. The other functions build its argument lists, write the files it
 * reads, and wrap runs into Figures whose untimed prepare step deletes the previous output. The
 * batch and tree measurements alternate their two forms within each round and keep the fastest
 * time of each.
 */
#include "ToolRuns.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

#include "Bench.h"
#include "Sources.h"

// Handed to posix_spawn so that the child inherits this process's environment.
extern "C" char** environ;

namespace tandemvale::bench {

namespace fs = std::filesystem;

std::string toolBesideThisProgram()
{
    std::error_code ignored;
    // Errors are ignored: if the link cannot be read, the path is empty and the tool name alone is
    // checked, relative to the working folder.
    const fs::path tool = fs::read_symlink("/proc/self/exe", ignored).parent_path() / "tandemvale-cli";
    return fs::exists(tool, ignored) ? tool.string() : std::string();
}

struct rusage runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the program.
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage { };
    // wait4 also fills in the child's resource usage; a child killed by a signal fails the
    // WIFEXITED check and throws.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return usage;
}

std::vector<std::string> toolRun(const std::string& tool, const char* mode, const std::string& passwordFile,
                                 const std::string& in, const std::string& out)
{
    return {tool, mode, "--force", "--password-file", passwordFile, "-o", out, in};
}

std::string fastFolder(const std::string& fallback)
{
    std::error_code ignored;
    // On Linux /dev/shm is memory-backed, so a sync there costs nothing; the fallback is used when
    // it is absent.
    return fs::is_directory("/dev/shm", ignored) ? "/dev/shm" : fallback;
}

ToolFiles writeToolFiles(const testsupport::ScratchFolder& folder, const std::vector<std::uint8_t>& plain,
                         const std::vector<std::uint8_t>& encrypted)
{
    ToolFiles files{folder / "tool-plain", folder / "tool-plain.aes", folder / "tool-output",
                    folder / "tool-password"};
    writeBytes(files.plain, plain);
    writeBytes(files.encrypted, encrypted);
    writeBytes(files.passwordFile, {password.begin(), password.end()});
    return files;
}

Figure toolRekeyFigure(const std::string& tool, const ToolFiles& files)
{
    // The capture by value copies `tool` and `files`, so the Figure can outlive the arguments it
    // was made from.
    return {[=] {
                runProgram({tool, "--rekey", "--password-file", files.passwordFile, "--new-password-file",
                            files.passwordFile, "-o", files.output, files.encrypted});
            },
            [=] { fs::remove(files.output); }};
}

Figure toolFigure(const std::string& tool, const std::string& mode, const ToolFiles& files)
{
    // `in` refers to a member of `files`; the capture by value below copies the string itself.
    const std::string& in = mode == "-e" ? files.plain : files.encrypted;
    return {[=] { runProgram(toolRun(tool, mode.c_str(), files.passwordFile, in, files.output)); },
            [=] { fs::remove(files.output); }};
}

namespace {

double secondsOf(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

BatchTimes measureToolBatch(const std::string& tool, const std::string& folder, int repeats)
{
    BatchTimes times;
    // 16 files of 100,000 bytes each.
    times.files = 16;
    times.fileBytes = 100 * 1000;
    const testsupport::ScratchFolder scratch(folder, "tandemvale-bench-batch");
    const std::string passwordFile = scratch / "password";
    writeBytes(passwordFile, {password.begin(), password.end()});
    std::vector<std::string> files;
    const std::vector<std::uint8_t> content(times.fileBytes, 0x5a);
    for (std::size_t index = 0; index < times.files; ++index) {
        files.push_back(scratch / ("small" + std::to_string(index)));
        writeBytes(files.back(), content);
    }
    // The files are written as version 3, so the key derivation dominates each run.
    const std::vector<std::string> options{tool,        "-e", "--format", "3", "--force", "--password-file",
                                           passwordFile};
    auto oneRunEach = [&] {
        for (const std::string& file : files) {
            std::vector<std::string> args = options;
            args.push_back(file);
            runProgram(args);
        }
    };
    auto oneRunForAll = [&] {
        std::vector<std::string> args = options;
        args.insert(args.end(), files.begin(), files.end());
        runProgram(args);
    };
    // In turns, as the other figures, so that load from elsewhere hits both.
    for (int round = 0; round < repeats; ++round) {
        // Both times start at 1e300, so the first round always sets them.
        times.separate = std::min(times.separate, secondsOf(oneRunEach));
        times.together = std::min(times.together, secondsOf(oneRunForAll));
    }
    return times;
}

// 2,000 version 2 files of 1 to 64 KiB in folders two deep: the size of a
// real folder of documents, small enough that the walk would show.
TreeTimes measureToolTree(const std::string& tool, const std::string& folder, int repeats)
{
    TreeTimes times;
    times.files = 2000;
    times.folders = 40;
    const testsupport::ScratchFolder scratch(folder, "tandemvale-bench-tree");
    const std::string passwordFile = scratch / "password";
    writeBytes(passwordFile, {password.begin(), password.end()});
    const std::string root = scratch / "tree";
    std::vector<std::string> files;
    for (std::size_t index = 0; index < times.files; ++index) {
        // The files are spread round-robin over 40 folders, and folder n sits under part n%8: for
        // example, index 45 gives place 5, which is part5/folder5.
        const std::size_t place = index % times.folders;
        const std::string below =
            root + "/part" + std::to_string(place % 8) + "/folder" + std::to_string(place);
        fs::create_directories(below);
        files.push_back(below + "/file" + std::to_string(index));
        // Sizes range from 1024 to 65535 bytes; for example, index 1 gives 1024 + 7919 = 8943
        // bytes.
        const std::size_t bytes = 1024 + (index * 7919) % (63 * 1024);
        // Each file is filled with its index, truncated to one byte.
        writeBytes(files.back(), std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(index)));
    }
    const std::vector<std::string> options{tool, "-e", "--force", "--password-file", passwordFile};
    auto named = [&] {
        std::vector<std::string> args = options;
        args.insert(args.end(), files.begin(), files.end());
        runProgram(args);
    };
    auto walked = [&] {
        std::vector<std::string> args = options;
        // With -r the tool finds the same files itself by walking `root`.
        args.insert(args.end(), {"-r", root});
        runProgram(args);
    };
    // The named and walked runs alternate within each round, so outside load hits both alike.
    for (int round = 0; round < repeats; ++round) {
        times.named = std::min(times.named, secondsOf(named));
        times.walked = std::min(times.walked, secondsOf(walked));
    }
    return times;
}

}  // namespace tandemvale::bench
