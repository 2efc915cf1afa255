// The command line read with getopt_long from the option table, then checked
// against the chosen mode's row: every rule between options lives here, so
// that the run starts from Options that make sense.
#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "Vendrillon/vendrillon.h"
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
        if (arg == nameOf(helpLetterOption) || arg == nameOf(helpOption))
            return ParsedArguments::Action::ShowHelp;
        if (arg == nameOf(versionOption))
            return ParsedArguments::Action::ShowVersion;
    }
    return std::nullopt;
}

// getopt_long's view of the option table. "-": each FILE comes back in its
// place (code 1), so options may still follow FILEs, and "-" alone is a FILE.
// ":": a missing value is told apart from an unknown option.
const std::string& shortOptions()
{
    static const std::string letters = [] {
        std::string text = "-:";
        for (const OptionRow& option : optionTable())
            if (option.code < infoOption)
                text += std::string(1, static_cast<char>(option.code)) + (option.takesValue ? ":" : "");
        return text;
    }();
    return letters;
}

const std::vector<struct option>& longOptions()
{
    static const std::vector<struct option> options = [] {
        std::vector<struct option> known;
        for (const OptionRow& option : optionTable())
            if (option.code >= infoOption)
                known.push_back(
                    {option.name, option.takesValue ? required_argument : no_argument, nullptr, option.code});
        known.push_back({nullptr, 0, nullptr, 0});
        return known;
    }();
    return options;
}

// A word getopt_long did not take: an unknown long option, or an
// abbreviation of several.
std::string unrecognisedLongOption(const std::string& word)
{
    const std::string typed = word.substr(0, word.find('='));
    const std::string_view name = std::string_view(typed).substr(2);
    std::vector<std::string> candidates;
    for (const struct option& known : longOptions())
        if (known.name != nullptr && std::string_view(known.name).substr(0, name.size()) == name)
            candidates.push_back(std::string("--") + known.name);
    if (candidates.size() > 1)
        return messages::ambiguousOption(typed, candidates);
    return messages::unknownOption(typed);
}

// The arguments as given, before any rule between them is checked.
struct Gathered {
    std::optional<OptionCode> mode;
    std::map<int, std::string> given;  // every setting given, by its code; a flag's value is empty
    std::vector<std::string> files;
    std::optional<ParsedArguments::Action> information;  // abbreviated or bundled -h, --help, --version
};

std::optional<std::string> takeMode(OptionCode mode, Gathered& gathered)
{
    if (gathered.mode && *gathered.mode != mode)
        return messages::severalModes();
    gathered.mode = mode;
    return std::nullopt;
}

// A flag may be repeated; a value may not, as one of the two would be lost.
std::optional<std::string> takeSetting(const OptionRow& option, const char* value, Gathered& gathered)
{
    const bool first = gathered.given.emplace(option.code, value != nullptr ? value : "").second;
    if (!first && option.takesValue)
        return messages::optionTwice(nameOf(option.code));
    return std::nullopt;
}

// One option or FILE as getopt_long returned it; nothing when it reads well.
std::optional<std::string> take(int code, const char* value, Gathered& gathered)
{
    // One option by two names: the rest of the parser knows it as -r.
    if (code == recursiveLongOption)
        code = recursiveOption;
    if (code == 1) {
        gathered.files.emplace_back(value);
        return std::nullopt;
    }
    const OptionRow* option = optionRow(code);
    if (option == nullptr)
        return messages::unknownOption(nameOf(code));
    switch (option->kind) {
    case OptionKind::mode:
        return takeMode(option->code, gathered);
    case OptionKind::setting:
        return takeSetting(*option, value, gathered);
    case OptionKind::refused:
        return messages::passwordOnCommandLine(nameOf(code));
    case OptionKind::information:
        if (code != versionOption)
            gathered.information = ParsedArguments::Action::ShowHelp;
        else if (!gathered.information)
            gathered.information = ParsedArguments::Action::ShowVersion;
        return std::nullopt;
    }
    return std::nullopt;
}

// What getopt_long reports instead of an option.
std::string problemReported(int code, const std::string& word)
{
    const bool isLong = optopt >= infoOption;
    const OptionRow* option = optionRow(optopt);
    if (code == ':' && option != nullptr && option->kind == OptionKind::refused)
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
    for (int code;
         (code = getopt_long(argc, argv.data(), shortOptions().c_str(), longOptions().data(), nullptr))
         != -1;) {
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

std::optional<std::string> valueOf(const Gathered& gathered, OptionCode option)
{
    const auto found = gathered.given.find(option);
    return found == gathered.given.end() ? std::nullopt : std::optional<std::string>(found->second);
}

bool given(const Gathered& gathered, OptionCode option)
{
    return gathered.given.count(option) > 0;
}

// The mode's option picks its row; a row that refines another (-d --salvage)
// wins when its second option is given too.
const ModeRow& chosenRow(OptionCode mode, const Gathered& gathered)
{
    const ModeRow* plain = nullptr;
    for (const ModeRow& row : modeTable()) {
        if (row.option != mode)
            continue;
        if (row.refinedBy == noOption)
            plain = &row;
        else if (given(gathered, row.refinedBy))
            return row;
    }
    return *plain;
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

// --format and --iterations, for the modes that write a format.
std::optional<std::string> readFormat(const Gathered& gathered, const ModeRow& row, WrittenFormat& format)
{
    const std::optional<std::string> version = valueOf(gathered, formatOption);
    const std::optional<std::string> iterations = valueOf(gathered, iterationsOption);
    if (version && row.format == FormatChoice::none)
        return std::string(messages::formatOnlyToEncrypt);
    if (version && *version != "2" && *version != "3")
        return std::string(messages::formatVersions);
    if (version)
        format.version = std::stoi(*version);
    else if (row.format == FormatChoice::chosen)
        format.version = 2;
    // A file's own version may be 3: a new count for it needs no --format.
    const bool mayWriteVersion3 =
        format.version ? *format.version == 3 : row.format == FormatChoice::filesOwn;
    if (iterations && !mayWriteVersion3)
        return std::string(messages::iterationsNeedFormat3);
    if (iterations) {
        const std::optional<std::uint32_t> count = iterationCount(*iterations);
        if (!count)
            return std::string(messages::iterationsRange);
        format.iterations = *count;
    } else if (row.format == FormatChoice::chosen && format.version == 3) {
        format.iterations = vendrillon::defaultIterations;
    }
    return std::nullopt;
}

// An option the mode has no use for (-o with -t, a password with --info) is
// a mistake worth saying rather than ignoring.
std::optional<std::string> refuseOptionsThatDoNotApply(const Gathered& gathered, const ModeRow& row)
{
    for (const OptionRow& option : optionTable()) {
        if (option.kind != OptionKind::setting || !given(gathered, option.code)
            || option.code == row.refinedBy)
            continue;
        if (std::find(row.takes.begin(), row.takes.end(), option.code) == row.takes.end())
            return messages::optionDoesNotApply(nameOf(option.code), nameOf(row.option));
    }
    return std::nullopt;
}

// A FILE replaced in place gets its output only once the whole input
// authenticated: neither a stream in nor a stream out can wait for that.
std::optional<std::string> refuseStreamsInPlace(const Options& options, const ModeRow& row)
{
    if (row.writes != Writes::inPlace)
        return std::nullopt;
    const bool readsStream = std::count(options.files.begin(), options.files.end(), standardStream) > 0;
    if (readsStream || options.output == standardStream)
        return std::string(messages::rekeyNeedsNamedFiles);
    return std::nullopt;
}

// Standard input is one stream: it can be read once, for one thing.
std::optional<std::string> refuseStandardInputMisuse(const Options& options, const ModeRow& row)
{
    if (row.passwords == PasswordsAsked::currentAndNew && options.passwordFile == standardStream
        && options.newPasswordFile == standardStream)
        return std::string(messages::standardInputForBothPasswords);
    const auto readsStandardInput = std::count(options.files.begin(), options.files.end(), standardStream);
    if (readsStandardInput == 0)
        return std::nullopt;
    if (readsStandardInput > 1)
        return std::string(messages::standardInputTwice);
    if (options.passwordFile == standardStream)
        return std::string(messages::standardInputForBoth);
    if (row.writes != Writes::nothing && !options.output)
        return std::string(messages::standardInputNeedsOutput);
    return std::nullopt;
}

std::optional<std::string> check(const Gathered& gathered, Options& options)
{
    if (!gathered.mode)
        return messages::noMode();
    const ModeRow& row = chosenRow(*gathered.mode, gathered);
    options.mode = row.mode;
    options.force = given(gathered, forceOption);
    options.files = gathered.files;
    options.output = valueOf(gathered, outputOption);
    options.passwordFile = valueOf(gathered, passwordFileOption);
    options.newPasswordFile = valueOf(gathered, newPasswordFileOption);
    options.recursive = given(gathered, recursiveOption);
    options.update = given(gathered, updateOption);

    if (options.files.empty())
        return std::string(messages::noFile);
    if (options.output && options.files.size() > 1)
        return std::string(messages::outputWithSeveralFiles);
    if (options.output && options.output->empty())
        return std::string(messages::emptyOutputOption);
    if (options.update && !options.recursive)
        return std::string(messages::updateNeedsRecursive);
    if (options.recursive && options.output == standardStream)
        return std::string(messages::recursiveToStandardOutput);
    if (auto problem = readFormat(gathered, row, options.format))
        return problem;
    if (auto problem = refuseOptionsThatDoNotApply(gathered, row))
        return problem;
    if (auto problem = refuseStreamsInPlace(options, row))
        return problem;
    return refuseStandardInputMisuse(options, row);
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
