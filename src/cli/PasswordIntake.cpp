#include "cli/PasswordIntake.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "Vendrillon/Vendrillon.h"
#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

std::size_t characterCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

vendrillon::SecretString firstLine(std::istream& in)
{
    vendrillon::SecretString line = passwordBuffer();
    readPasswordFile(in, line);
    return line;
}

std::optional<vendrillon::SecretString> passwordFromFile(const std::string& path, ToolIo& io)
{
    if (path == "-")
        return firstLine(io.in);
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    // A folder opens as a stream that reads nothing, which would pass for an
    // empty password.
    struct stat status { };
    const bool isFolder = file && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!file || isFolder) {
        reportFileProblem(io.err, path, messages::cannotReadPasswordFile(isFolder ? EISDIR : errno));
        return std::nullopt;
    }
    return firstLine(file);
}

std::optional<vendrillon::SecretString> passwordFromTerminal(Mode mode, ToolIo& io)
{
    std::optional<vendrillon::SecretString> password = io.prompt.ask("Password: ");
    if (!password) {
        reportRunProblem(io.err, messages::noTerminal);
        return std::nullopt;
    }
    if (mode == Mode::Decrypt || password->empty())
        return password;

    const std::optional<vendrillon::SecretString> confirmation = io.prompt.ask("Confirm password: ");
    if (!confirmation || *confirmation != *password) {
        reportRunProblem(io.err, messages::passwordsDiffer);
        return std::nullopt;
    }
    return password;
}

}  // namespace

void readPasswordFile(std::istream& in, vendrillon::SecretString& password)
{
    char c = 0;
    while (!password.full() && in.get(c) && c != '\n')
        password.push_back(c);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
}

std::optional<vendrillon::SecretString> obtainPassword(const Options& options, ToolIo& io)
{
    std::optional<vendrillon::SecretString> password = options.passwordFile
                                                           ? passwordFromFile(*options.passwordFile, io)
                                                           : passwordFromTerminal(options.mode, io);
    if (!password)
        return std::nullopt;
    if (password->empty()) {
        reportRunProblem(io.err, messages::passwordEmpty);
        return std::nullopt;
    }
    // Said once here rather than by the engine for every FILE.
    if (characterCount(*password) > vendrillon::maxPassLen) {
        reportRunProblem(io.err, messages::passwordTooLong);
        return std::nullopt;
    }
    return password;
}

}  // namespace tandemvale::cli
