#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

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

// Help and version win over everything else on the line, as users expect
// `tandemvale-cli -e --help` to explain rather than complain. Looked for in
// the words as typed, so that they win even over a misuse that getopt_long
// would meet first; the parser finds the abbreviated and bundled forms.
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
    {"-e", Mode::Encrypt},  {"-d", Mode::Decrypt},    {"-t", Mode::Test},
    {"--info", Mode::Info}, {"--rekey", Mode::Rekey},
};

const char* optionOf(Mode mode)
{
    for (const auto& [option, itsMode] : modeOptions)
        if (itsMode == mode)
            return option.c_str();
    return "";
}

// getopt_long's codes for the options without a letter. Each has its own, so
// that a missing or unwanted value can name the option.
enum LongOption : int {
    infoOption = 256,
    rekeyOption,
    forceOption,
    salvageOption,
    passwordFileOption,
    newPasswordFileOption,
    formatOption,
    iterationsOption,
    passwordOption,
    helpOption,
    versionOption,
};

const struct option longOptions[] = {
    {"info", no_argument, nullptr, infoOption},
    {"rekey", no_argument, nullptr, rekeyOption},
    {"force", no_argument, nullptr, forceOption},
    {"salvage", no_argument, nullptr, salvageOption},
    {"password-file", required_argument, nullptr, passwordFileOption},
    {"new-password-file", required_argument, nullptr, newPasswordFileOption},
    {"format", required_argument, nullptr, formatOption},
    {"iterations", required_argument, nullptr, iterationsOption},
    // Known only to be refused with its reason: as an abbreviation it would
    // otherwise be taken for --password-file, and the password for a path.
    {"password", required_argument, nullptr, passwordOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// "-": each FILE comes back in its place (code 1), so options may still
// follow FILEs, and "-" alone is a FILE. ":": a missing value is told apart
// from an unknown option. -p takes a value so that the password typed after
// it is read neither as a FILE nor as more options.
constexpr const char* shortOptions = "-:edto:hp:";

// The option as messages name it: "-o", "--password-file".
std::string nameOf(int code)
{
    if (code < infoOption)
        return std::string{'-', static_cast<char>(code)};
    for (const struct option& known : longOptions)
        if (known.name != nullptr && known.val == code)
            return std::string("--") + known.name;
    return {};
}

// A word getopt_long did not take: an unknown long option, or an
// abbreviation of several.
std::string unrecognisedLongOption(const std::string& word)
{
    const std::string typed = word.substr(0, word.find('='));
    const std::string_view name = std::string_view(typed).substr(2);
    std::vector<std::string> candidates;
    for (const struct option& known : longOptions)
        if (known.name != nullptr && std::string_view(known.name).substr(0, name.size()) == name)
            candidates.push_back(std::string("--") + known.name);
    if (candidates.size() > 1)
        return messages::ambiguousOption(typed, candidates);
    return messages::unknownOption(typed);
}

bool takesValue(int code)
{
    return code == 'o' || code == passwordFileOption || code == newPasswordFileOption || code == formatOption
           || code == iterationsOption;
}

// The arguments as given, before any rule between them is checked.
struct Gathered {
    std::optional<Mode> mode;
    std::map<std::string, std::string> values;  // option -> its value
    bool force = false;
    bool salvage = false;
    std::vector<std::string> files;
    std::optional<ParsedArguments::Action> information;  // abbreviated or bundled -h, --help, --version
};

std::optional<std::string> takeMode(Mode mode, Gathered& gathered)
{
    if (gathered.mode && *gathered.mode != mode) {
        // The four first modes keep their words; --rekey names the one it met.
        if (mode == Mode::Rekey || *gathered.mode == Mode::Rekey) {
            const Mode other = mode == Mode::Rekey ? *gathered.mode : mode;
            return messages::optionDoesNotApply(optionOf(Mode::Rekey), optionOf(other));
        }
        return std::string(messages::severalModes);
    }
    gathered.mode = mode;
    return std::nullopt;
}

std::optional<std::string> takeValue(int code, const char* value, Gathered& gathered)
{
    if (!gathered.values.emplace(nameOf(code), value).second)
        return messages::optionTwice(nameOf(code));
    return std::nullopt;
}

// One option or FILE as getopt_long returned it; nothing when it reads well.
std::optional<std::string> take(int code, const char* value, Gathered& gathered)
{
    switch (code) {
    case 1:
        gathered.files.emplace_back(value);
        return std::nullopt;
    case 'e':
        return takeMode(Mode::Encrypt, gathered);
    case 'd':
        return takeMode(Mode::Decrypt, gathered);
    case 't':
        return takeMode(Mode::Test, gathered);
    case infoOption:
        return takeMode(Mode::Info, gathered);
    case rekeyOption:
        return takeMode(Mode::Rekey, gathered);
    case forceOption:
        gathered.force = true;
        return std::nullopt;
    case salvageOption:
        gathered.salvage = true;
        return std::nullopt;
    case 'p':
    case passwordOption:
        return messages::passwordOnCommandLine(nameOf(code));
    case 'h':
    case helpOption:
        gathered.information = ParsedArguments::Action::ShowHelp;
        return std::nullopt;
    case versionOption:
        if (!gathered.information)
            gathered.information = ParsedArguments::Action::ShowVersion;
        return std::nullopt;
    default:
        if (takesValue(code))
            return takeValue(code, value, gathered);
        return messages::unknownOption(nameOf(code));
    }
}

// What getopt_long reports instead of an option.
std::string problemReported(int code, const std::string& word)
{
    const bool isLong = optopt >= infoOption;
    if (code == ':' && (optopt == 'p' || optopt == passwordOption))
        return messages::passwordOnCommandLine(nameOf(optopt));
    if (code == ':')
        return messages::optionNeedsValue(nameOf(optopt));
    if (isLong)
        return messages::optionTakesNoValue(nameOf(optopt));
    if (optopt != 0)
        return messages::unknownOption(nameOf(optopt));
    return unrecognisedLongOption(word);
}

// Nothing when the line reads well option by option; else the first thing
// that is wrong. Reads on after a problem, for a --help further on.
std::optional<std::string> gather(const std::vector<std::string>& args, Gathered& gathered)
{
    std::vector<std::string> words{std::string(programName)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    std::optional<std::string> problem;
    opterr = 0;
    optind = 0;  // glibc starts afresh: every call parses a new line
    for (int code; (code = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr)) != -1;) {
        std::optional<std::string> found;
        if (code == ':' || code == '?')
            found = problemReported(code, words[static_cast<std::size_t>(optind - 1)]);
        else
            found = take(code, optarg, gathered);
        if (found && !problem)
            problem = std::move(found);
    }
    // What follows "--" is all FILEs.
    for (int i = optind; i < argc; ++i)
        gathered.files.emplace_back(argv[static_cast<std::size_t>(i)]);
    return problem;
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

// --format and --iterations: what -e writes, or --rekey.
std::optional<std::string> readFormat(const Gathered& gathered, Mode mode, WrittenFormat& format)
{
    const std::optional<std::string> version = valueOf(gathered, "--format");
    const std::optional<std::string> iterations = valueOf(gathered, "--iterations");
    const bool writes = mode == Mode::Encrypt || mode == Mode::Rekey;
    if (version && !writes)
        return std::string(messages::formatOnlyToEncrypt);
    if (version && *version != "2" && *version != "3")
        return std::string(messages::formatVersions);
    format.version = version ? std::stoi(*version) : 2;
    format.versionGiven = version.has_value();
    // --rekey keeps a version 3 file's version: a new count needs no --format.
    const bool mayWriteVersion3 = format.version == 3 || (mode == Mode::Rekey && !version);
    if (iterations && !mayWriteVersion3)
        return std::string(messages::iterationsNeedFormat3);
    if (iterations) {
        const std::optional<std::uint32_t> count = iterationCount(*iterations);
        if (!count)
            return std::string(messages::iterationsRange);
        format.iterations = *count;
        format.iterationsGiven = true;
    }
    return std::nullopt;
}

// -t writes nothing, --info neither asks a password nor writes a file: an
// option about either is a mistake worth saying rather than ignoring. So are
// --salvage away from -d and a new password away from --rekey.
std::optional<std::string> refuseOptionsThatDoNotApply(const Gathered& gathered, Mode mode)
{
    std::vector<std::string> unwanted;
    if (mode == Mode::Test || mode == Mode::Info)
        unwanted = {"-o", "--force"};
    if (mode == Mode::Info)
        unwanted.push_back("--password-file");
    if (mode != Mode::Decrypt)
        unwanted.push_back("--salvage");
    if (mode != Mode::Rekey)
        unwanted.push_back("--new-password-file");
    for (const std::string& option : unwanted) {
        const bool given = option == "--force"     ? gathered.force
                           : option == "--salvage" ? gathered.salvage
                                                   : gathered.values.count(option) > 0;
        if (given)
            return messages::optionDoesNotApply(option, optionOf(mode));
    }
    return std::nullopt;
}

// --rekey puts its output in place only once the whole input authenticated:
// neither a stream in nor a stream out can wait for that.
std::optional<std::string> refuseRekeyStreams(const Options& options)
{
    if (options.mode != Mode::Rekey)
        return std::nullopt;
    const bool readsStream = std::count(options.files.begin(), options.files.end(), standardStream) > 0;
    if (readsStream || options.output == standardStream)
        return std::string(messages::rekeyNeedsNamedFiles);
    if (options.passwordFile == standardStream && options.newPasswordFile == standardStream)
        return std::string(messages::standardInputForBothPasswords);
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
    options.newPasswordFile = valueOf(gathered, "--new-password-file");
    options.salvage = gathered.salvage;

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
    if (auto problem = refuseRekeyStreams(options))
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
    const std::optional<std::string> problem = gather(args, gathered);
    if (gathered.information) {
        ParsedArguments parsed;
        parsed.action = *gathered.information;
        return parsed;
    }
    if (problem)
        return misuse(*problem);
    if (auto problem = check(gathered, options))
        return misuse(*problem);

    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace tandemvale::cli
