#include "cli/Messages.h"

#include <system_error>

#include "version.h"

namespace tandemvale::cli {

namespace {

const char* const usageLine =
    "Usage: tandemvale-cli (-e | -d) [-o OUTPUT] [--password-file FILE] [--force] FILE...\n";

const char* const helpText =
    "Encrypts or decrypts files in the AES Crypt format (version 2).\n"
    "\n"
    "  -e                    encrypt each FILE to FILE.aes\n"
    "  -d                    decrypt each FILE to FILE less its last four characters\n"
    "  -o OUTPUT             write to OUTPUT instead (one FILE only)\n"
    "  --password-file FILE  take the password from the first line of FILE\n"
    "                        ('-' reads standard input); otherwise it is asked\n"
    "                        on the terminal\n"
    "  --force               replace an existing output (only when the run succeeds)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when every FILE succeeded, 1 when any failed, 2 on misuse.\n";

}  // namespace

namespace messages {

std::string systemError(int error)
{
    return std::generic_category().message(error) + ".";
}

std::string cannotReadPasswordFile(int error)
{
    if (error == 0)
        return "Can not read the password file.";
    return "Can not read the password file (" + std::generic_category().message(error) + ").";
}

std::string outputExists(const std::string& output)
{
    return "\"" + output + "\" already exists; use --force to replace it.";
}

std::string optionNeedsValue(const std::string& option)
{
    return "Option " + option + " needs a value.";
}

std::string optionTwice(const std::string& option)
{
    return "Option " + option + " is given twice.";
}

std::string unknownOption(const std::string& option)
{
    return "Unknown option " + option + ".";
}

}  // namespace messages

void printHelp(std::ostream& out)
{
    out << usageLine << '\n' << helpText;
}

void printVersion(std::ostream& out)
{
    out << TANDEMVALE_VERSION << '\n';
}

void reportMisuse(std::ostream& err, std::string_view problem)
{
    err << programName << ": " << problem << '\n'
        << usageLine << "Try '" << programName << " --help' for more.\n";
}

void reportRunProblem(std::ostream& err, std::string_view text)
{
    err << programName << ": " << text << '\n';
}

void reportFileProblem(std::ostream& err, const std::string& file, std::string_view text)
{
    err << file << ": " << text << '\n';
}

}  // namespace tandemvale::cli
