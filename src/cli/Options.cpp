#include "cli/Options.h"

#include <algorithm>
#include <charconv>
#include <map>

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

const std::map<std::string, Mode> modeOptions = {
    {"-e", Mode::Encrypt},
    {"-d", Mode::Decrypt},
    {"-t", Mode::Test},
    {"--info", Mode::Info},
};

const char* optionOf(Mode mode)
{
    for (const auto& [option, itsMode] : modeOptions)
        if (itsMode == mode)
            return option.c_str();
    return "";
}

bool takesValue(const std::string& option)
{
    return option == "-o" || option == "--password-file" || option == "--format" || option == "--iterations";
}

// The arguments as given, before any rule between them is checked.
struct Gathered {
    std::optional<Mode> mode;
    std::map<std::string, std::string> values;  // option -> its value
    bool force = false;
    std::vector<std::string> files;
};

// Nothing when the line reads well option by option; else what is wrong.
std::optional<std::string> gather(const std::vector<std::string>& args, Gathered& gathered)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg)) {
            gathered.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (const auto mode = modeOptions.find(arg); mode != modeOptions.end()) {
            if (gathered.mode && *gathered.mode != mode->second)
                return std::string(messages::severalModes);
            gathered.mode = mode->second;
        } else if (arg == "--force") {
            gathered.force = true;
        } else if (takesValue(arg)) {
            if (i + 1 == args.size())
                return messages::optionNeedsValue(arg);
            if (!gathered.values.emplace(arg, args[++i]).second)
                return messages::optionTwice(arg);
        } else {
            return messages::unknownOption(arg);
        }
    }
    return std::nullopt;
}

std::optional<std::string> valueOf(const Gathered& gathered, const std::string& option)
{
    const auto found = gathered.values.find(option);
    return found == gathered.values.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Digits only: no sign, no blanks, no exponent, nothing after the number.
std::optional<std::uint32_t> iterationCount(const std::string& text)
{
    std::uint64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (text.empty() || error != std::errc() || stop != end || count < vendrillon::minIterations
        || count > vendrillon::maxIterations)
        return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

// --format and --iterations: what -e writes.
std::optional<std::string> readFormat(const Gathered& gathered, Mode mode, WrittenFormat& format)
{
    const std::optional<std::string> version = valueOf(gathered, "--format");
    const std::optional<std::string> iterations = valueOf(gathered, "--iterations");
    if (version && mode != Mode::Encrypt)
        return std::string(messages::formatOnlyToEncrypt);
    if (version && *version != "2" && *version != "3")
        return std::string(messages::formatVersions);
    format.version = version ? std::stoi(*version) : 2;
    if (iterations && format.version != 3)
        return std::string(messages::iterationsNeedFormat3);
    if (iterations) {
        const std::optional<std::uint32_t> count = iterationCount(*iterations);
        if (!count)
            return std::string(messages::iterationsRange);
        format.iterations = *count;
    }
    return std::nullopt;
}

// -t writes nothing, --info neither asks a password nor writes a file: an
// option about either is a mistake worth saying rather than ignoring.
std::optional<std::string> refuseOptionsThatDoNotApply(const Gathered& gathered, Mode mode)
{
    std::vector<std::string> unwanted;
    if (mode == Mode::Test || mode == Mode::Info)
        unwanted = {"-o", "--force"};
    if (mode == Mode::Info)
        unwanted.push_back("--password-file");
    for (const std::string& option : unwanted) {
        const bool given = option == "--force" ? gathered.force : gathered.values.count(option) > 0;
        if (given)
            return messages::optionDoesNotApply(option, optionOf(mode));
    }
    return std::nullopt;
}

// Standard input is one stream: it can be read once, for one thing.
std::optional<std::string> refuseStandardInputMisuse(const Options& options)
{
    const auto readsStandardInput = std::count(options.files.begin(), options.files.end(), standardStream);
    if (readsStandardInput == 0)
        return std::nullopt;
    if (readsStandardInput > 1)
        return std::string(messages::standardInputTwice);
    if (options.passwordFile == standardStream)
        return std::string(messages::standardInputForBoth);
    const bool writes = options.mode == Mode::Encrypt || options.mode == Mode::Decrypt;
    if (writes && !options.output)
        return std::string(messages::standardInputNeedsOutput);
    return std::nullopt;
}

std::optional<std::string> check(const Gathered& gathered, Options& options)
{
    if (!gathered.mode)
        return std::string(messages::noMode);
    options.mode = *gathered.mode;
    options.force = gathered.force;
    options.files = gathered.files;
    options.output = valueOf(gathered, "-o");
    options.passwordFile = valueOf(gathered, "--password-file");

    if (options.files.empty())
        return std::string(messages::noFile);
    if (options.output && options.files.size() > 1)
        return std::string(messages::outputWithSeveralFiles);
    if (options.output && options.output->empty())
        return std::string(messages::emptyOutputOption);
    if (auto problem = readFormat(gathered, options.mode, options.format))
        return problem;
    if (auto problem = refuseOptionsThatDoNotApply(gathered, options.mode))
        return problem;
    return refuseStandardInputMisuse(options);
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args)
{
    if (auto request = informationRequest(args)) {
        ParsedArguments parsed;
        parsed.action = *request;
        return parsed;
    }

    Gathered gathered;
    Options options;
    if (auto problem = gather(args, gathered))
        return misuse(*problem);
    if (auto problem = check(gathered, options))
        return misuse(*problem);

    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace tandemvale::cli
