#include "cli/Options.h"

namespace tandemvale::cli {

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

namespace {

ParsedArguments misuse(std::string problem)
{
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Misuse;
    parsed.problem = std::move(problem);
    return parsed;
}

bool isOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

// Help and version win over everything else on the line, as users expect
// `tandemvale-cli -e --help` to explain rather than complain.
std::optional<ParsedArguments::Action> informationRequest(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help")
            return ParsedArguments::Action::ShowHelp;
        if (arg == "--version")
            return ParsedArguments::Action::ShowVersion;
    }
    return std::nullopt;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args)
{
    if (auto request = informationRequest(args)) {
        ParsedArguments parsed;
        parsed.action = *request;
        return parsed;
    }

    Options options;
    std::optional<Mode> mode;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg)) {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-e" || arg == "-d") {
            const Mode chosen = arg == "-e" ? Mode::Encrypt : Mode::Decrypt;
            if (mode && *mode != chosen)
                return misuse("choose either -e or -d, not both");
            mode = chosen;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "-o" || arg == "--password-file") {
            if (i + 1 == args.size())
                return misuse("option " + arg + " needs a value");
            std::optional<std::string>& slot = arg == "-o" ? options.output : options.passwordFile;
            if (slot)
                return misuse("option " + arg + " given twice");
            slot = args[++i];
        } else {
            return misuse("unknown option " + arg);
        }
    }

    if (!mode)
        return misuse("choose -e (encrypt) or -d (decrypt)");
    if (options.files.empty())
        return misuse("no FILE given");
    if (options.output && options.files.size() > 1)
        return misuse("-o OUTPUT is allowed with one FILE only");
    if (options.output && options.output->empty())
        return misuse("-o needs a non-empty OUTPUT");

    options.mode = *mode;
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace tandemvale::cli
