#include "cli/Options.h"

#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

ParsedArguments misuse(std::string_view problem)
{
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Misuse;
    parsed.problem = problem;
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
                return misuse(messages::bothModes);
            mode = chosen;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "-o" || arg == "--password-file") {
            if (i + 1 == args.size())
                return misuse(messages::optionNeedsValue(arg));
            std::optional<std::string>& slot = arg == "-o" ? options.output : options.passwordFile;
            if (slot)
                return misuse(messages::optionTwice(arg));
            slot = args[++i];
        } else {
            return misuse(messages::unknownOption(arg));
        }
    }

    if (!mode)
        return misuse(messages::noMode);
    if (options.files.empty())
        return misuse(messages::noFile);
    if (options.output && options.files.size() > 1)
        return misuse(messages::outputWithSeveralFiles);
    if (options.output && options.output->empty())
        return misuse(messages::emptyOutputOption);

    options.mode = *mode;
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace tandemvale::cli
