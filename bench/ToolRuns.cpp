#include "ToolRuns.h"

#include <filesystem>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

#include "Bench.h"
#include "Sources.h"

extern "C" char** environ;

namespace tandemvale::bench {

namespace fs = std::filesystem;

std::string toolBesideThisProgram()
{
    std::error_code ignored;
    const fs::path tool = fs::read_symlink("/proc/self/exe", ignored).parent_path() / "tandemvale-cli";
    return fs::exists(tool, ignored) ? tool.string() : std::string();
}

struct rusage runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage { };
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

Figure toolFigure(const std::string& tool, const std::string& mode, const ToolFiles& files)
{
    const std::string& in = mode == "-e" ? files.plain : files.encrypted;
    return {[=] { runProgram(toolRun(tool, mode.c_str(), files.passwordFile, in, files.output)); },
            [=] { fs::remove(files.output); }};
}

}  // namespace tandemvale::bench
