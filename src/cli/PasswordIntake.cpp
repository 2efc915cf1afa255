// The passwords of a run from a file, standard input or the terminal, each
// checked once for the whole run (not empty, not too long).
#include "cli/PasswordIntake.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "Vendrillon/utf8.h"
#include "Vendrillon/vendrillon.h"
#include "cli/Messages.h"
#include "cli/PasswordFileText.h"

namespace tandemvale::cli {

namespace {

// `name` is what messages call the file: its path, or "-".
std::optional<vendrillon::SecretString> passwordText(std::istream& in, const std::string& name, ToolIo& io)
{
    vendrillon::SecretString password = passwordBuffer();
    const PasswordFileReading reading = readPasswordFile(in, password);
    if (!reading.validText) {
        reportFileProblem(io.err, name, messages::passwordFileNotText(nameOf(reading.encoding)));
        return std::nullopt;
    }
    return password;
}

std::optional<vendrillon::SecretString> passwordFromFile(const std::string& path, ToolIo& io)
{
    if (path == standardStream)
        return passwordText(io.in, path, io);
    errno = 0;
    std::ifstream file;
    // Unbuffered: the stream's own buffer would keep a copy of the password
    // that nobody wipes.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::binary);
    // A folder opens as a stream that reads nothing, which would pass for an
    // empty password.
    struct stat status { };
    const bool isFolder = file && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!file || isFolder) {
        reportFileProblem(io.err, path, messages::cannotReadPasswordFile(isFolder ? EISDIR : errno));
        return std::nullopt;
    }
    return passwordText(file, path, io);
}

// What the terminal asks; a password that becomes one a file is locked
// with is typed twice, a mistyped old one just fails.
struct Prompts {
    const char* ask;
    const char* confirm;  // nullptr: asked once
};

std::optional<vendrillon::SecretString> passwordFromTerminal(const Prompts& prompts, ToolIo& io)
{
    std::optional<vendrillon::SecretString> password = io.prompt.ask(prompts.ask);
    if (!password) {
        reportRunProblem(io.err, messages::noTerminal);
        return std::nullopt;
    }
    if (prompts.confirm == nullptr || password->empty())
        return password;

    const std::optional<vendrillon::SecretString> confirmation = io.prompt.ask(prompts.confirm);
    if (!confirmation || *confirmation != *password) {
        reportRunProblem(io.err, messages::passwordsDiffer);
        return std::nullopt;
    }
    return password;
}

// From `file` if one is given, else from the terminal; refused when empty or
// too long.
std::optional<vendrillon::SecretString> acceptedPassword(const std::optional<std::string>& file,
                                                         const Prompts& prompts, ToolIo& io)
{
    std::optional<vendrillon::SecretString> password =
        file ? passwordFromFile(*file, io) : passwordFromTerminal(prompts, io);
    if (!password)
        return std::nullopt;
    if (password->empty()) {
        reportRunProblem(io.err, messages::passwordEmpty);
        return std::nullopt;
    }
    // Said once here rather than by the engine for every FILE.
    if (vendrillon::utf8::characterCount(*password) > vendrillon::maxPassLen) {
        reportRunProblem(io.err, messages::passwordTooLong);
        return std::nullopt;
    }
    return password;
}

}  // namespace

std::optional<vendrillon::SecretString> obtainPassword(const Options& options, ToolIo& io)
{
    Prompts prompts{"Password: ", nullptr};
    const PasswordsAsked asked = rowOf(options.mode).passwords;
    if (asked == PasswordsAsked::confirmed)
        prompts.confirm = "Confirm password: ";
    if (asked == PasswordsAsked::currentAndNew)
        prompts.ask = "Current password: ";
    return acceptedPassword(options.passwordFile, prompts, io);
}

std::optional<vendrillon::SecretString> obtainNewPassword(const Options& options, ToolIo& io)
{
    return acceptedPassword(options.newPasswordFile, {"New password: ", "Confirm new password: "}, io);
}

}  // namespace tandemvale::cli
