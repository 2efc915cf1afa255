#include "cli/Tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "Vendrillon/SafeOutput.h"
#include "Vendrillon/Vendrillon.h"
#include "cli/Options.h"

#ifndef TANDEMVALE_VERSION
#error "TANDEMVALE_VERSION must name the product version"
#endif

namespace tandemvale::cli {

namespace {

const char* const programName = "tandemvale-cli";

// A check of the tool's own that stops one FILE; reported like the engine's
// errors, as "<file>: <message>".
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Overwrites a password before its memory goes back to the allocator.
void wipe(std::string& secret) noexcept
{
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

class WipedOnExit {
public:
    explicit WipedOnExit(std::string& secret)
        : secret_(secret)
    { }
    ~WipedOnExit() { wipe(secret_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& secret_;
};

std::string systemMessage(int error)
{
    return std::generic_category().message(error);
}

// ---- the password ------------------------------------------------------

std::size_t characterCount(const std::string& utf8)
{
    std::size_t count = 0;
    for (const char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

std::string firstLine(std::istream& in)
{
    std::string line;
    char c = 0;
    while (line.size() <= maxPasswordBytes && in.get(c) && c != '\n')
        line.push_back(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> passwordFromFile(const std::string& path, ToolIo& io)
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
        const int error = isFolder ? EISDIR : errno;
        io.err << path << ": Can not read the password file"
               << (error ? " (" + systemMessage(error) + ")" : std::string()) << ".\n";
        return std::nullopt;
    }
    return firstLine(file);
}

std::optional<std::string> passwordFromTerminal(Mode mode, ToolIo& io)
{
    std::optional<std::string> password = io.prompt.ask("Password: ");
    if (!password) {
        io.err << programName
               << ": No terminal to ask the password on; "
                  "give it with --password-file FILE ('-' reads standard input).\n";
        return std::nullopt;
    }
    if (mode == Mode::Decrypt || password->empty())
        return password;

    std::optional<std::string> confirmation = io.prompt.ask("Confirm password: ");
    const bool matches = confirmation && *confirmation == *password;
    if (confirmation)
        wipe(*confirmation);
    if (!matches) {
        wipe(*password);
        io.err << programName << ": Passwords do not match!\n";
        return std::nullopt;
    }
    return password;
}

// The password for the whole run, or nothing after telling why there is none.
std::optional<std::string> obtainPassword(const Options& options, ToolIo& io)
{
    std::optional<std::string> password = options.passwordFile ? passwordFromFile(*options.passwordFile, io)
                                                               : passwordFromTerminal(options.mode, io);
    if (!password)
        return std::nullopt;
    if (password->empty()) {
        io.err << programName << ": Password can not be empty!\n";
        return std::nullopt;
    }
    // Said once here rather than by the engine for every FILE.
    if (characterCount(*password) > vendrillon::maxPassLen) {
        wipe(*password);
        io.err << programName << ": Password is too long.\n";
        return std::nullopt;
    }
    return password;
}

// ---- progress ----------------------------------------------------------

// One line on standard error, rewritten in place as the percentage grows and
// ended when the file is done, so that any message after it starts afresh.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::string name, std::uint64_t total)
        : err_(err)
        , name_(std::move(name))
        , total_(total)
    {
        update(0);
    }
    ~ProgressLine()
    {
        if (lastPercent_ >= 0)
            err_ << '\n' << std::flush;
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::uint64_t done)
    {
        const int percent = total_ == 0 ? 100 : static_cast<int>(std::min(done, total_) * 100 / total_);
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        err_ << '\r' << name_ << ": " << percent << '%' << std::flush;
    }

private:
    std::ostream& err_;
    std::string name_;
    std::uint64_t total_;
    int lastPercent_ = -1;
};

class Interrupted : public std::runtime_error {
public:
    Interrupted()
        : std::runtime_error("Interrupted; nothing was written.")
    { }
};

// Stands between the input and the engine: stops the run when a signal came,
// and tells the progress line, if there is one, how far the engine got.
class WatchedSource : public vendrillon::ByteSource {
public:
    WatchedSource(vendrillon::ByteSource& inner, const volatile std::sig_atomic_t* interruptedBy,
                  ProgressLine* line)
        : inner_(inner)
        , interruptedBy_(interruptedBy)
        , line_(line)
    { }

    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        if (interruptedBy_ && *interruptedBy_ != 0)
            throw Interrupted();
        const std::size_t got = inner_.read(out, n);
        if (line_)
            line_->update(inner_.position());
        return got;
    }
    std::uint64_t position() const override { return inner_.position(); }

private:
    vendrillon::ByteSource& inner_;
    const volatile std::sig_atomic_t* interruptedBy_;
    ProgressLine* line_;
};

// ---- one file ----------------------------------------------------------

struct Job {
    Mode mode;
    std::string input;
    std::string output;
    bool force;
};

std::string outputFor(const Options& options, const std::string& input)
{
    if (options.output)
        return *options.output;
    if (options.mode == Mode::Encrypt)
        return input + ".aes";
    std::string name = decryptedName(input);
    if (name.empty())
        throw Refusal("The output's name would be empty (the name has four characters or fewer); "
                      "name it with -o OUTPUT.");
    return name;
}

struct stat inputStatus(const std::string& input)
{
    struct stat status { };
    if (::stat(input.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Refusal("Selected file does not exist!");
        throw Refusal(systemMessage(errno) + ".");
    }
    if (S_ISDIR(status.st_mode))
        throw Refusal("Please select a file, not a folder!");
    if (!S_ISREG(status.st_mode))
        throw Refusal("Not a regular file.");
    return status;
}

// Refuses an output that is the input itself (by file identity, so that
// links and other spellings of the path count) or that exists without --force.
void refuseUnwantedOutput(const Job& job, const struct stat& input)
{
    struct stat output { };
    if (::stat(job.output.c_str(), &output) == 0 && output.st_dev == input.st_dev
        && output.st_ino == input.st_ino)
        throw Refusal("Input and output files are the same.");
    if (!job.force && ::lstat(job.output.c_str(), &output) == 0)
        throw Refusal("\"" + job.output + "\" already exists; use --force to replace it.");
}

void transform(const Job& job, vendrillon::ByteSource& source, vendrillon::ByteSink& sink,
               const std::string& password, std::uint64_t inputLength)
{
    if (job.mode == Mode::Encrypt)
        vendrillon::encryptStreamParallel(source, sink, password);
    else
        vendrillon::decryptStreamParallel(source, sink, password, inputLength);
}

// The checks that need no password. Run for every FILE before the password
// is asked, so that nobody types it for a run that cannot start, and again
// just before the FILE is read, as things may have changed meanwhile.
struct stat acceptedInput(const Job& job)
{
    const struct stat input = inputStatus(job.input);
    refuseUnwantedOutput(job, input);
    return input;
}

void processFile(const Job& job, const std::string& password, ToolIo& io)
{
    const auto inputLength = static_cast<std::uint64_t>(acceptedInput(job).st_size);

    vendrillon::FileSource source(job.input);
    // Written beside its final name and moved there only by commit: a failed
    // run leaves no partial output and never touches an existing file.
    vendrillon::SafeOutputFile sink(job.output);
    std::optional<ProgressLine> line;
    if (io.errIsTerminal && inputLength > io.progressThreshold)
        line.emplace(io.err, job.input, inputLength);
    WatchedSource watched(source, io.interruptedBy, line ? &*line : nullptr);
    transform(job, watched, sink, password, inputLength);
    sink.commit();
}

void report(ToolIo& io, const std::string& input, const std::exception& failure)
{
    io.err << input << ": " << failure.what() << '\n';
}

// Each FILE stands alone: a refusal is reported and the next one goes on.
std::vector<Job> acceptedJobs(const Options& options, ToolIo& io)
{
    std::vector<Job> jobs;
    for (const std::string& input : options.files) {
        try {
            Job job{options.mode, input, outputFor(options, input), options.force};
            acceptedInput(job);
            jobs.push_back(std::move(job));
        } catch (const std::exception& refusal) {
            report(io, input, refusal);
        }
    }
    return jobs;
}

// Only an interruption ends the run early.
bool processAll(const std::vector<Job>& jobs, const std::string& password, ToolIo& io)
{
    bool allSucceeded = true;
    for (const Job& job : jobs) {
        try {
            processFile(job, password, io);
        } catch (const Interrupted& interruption) {
            report(io, job.input, interruption);
            return false;
        } catch (const std::exception& failure) {
            report(io, job.input, failure);
            allSucceeded = false;
        }
    }
    return allSucceeded;
}

}  // namespace

std::string decryptedName(const std::string& input)
{
    std::size_t end = input.size();
    for (int removed = 0; removed < 4 && end > 0; ++removed) {
        --end;
        // Step over UTF-8 continuation bytes to the start of the character.
        while (end > 0 && (static_cast<unsigned char>(input[end]) & 0xC0) == 0x80)
            --end;
    }
    return input.substr(0, end);
}

int run(const std::vector<std::string>& args, ToolIo& io)
{
    const ParsedArguments parsed = parseArguments(args);
    switch (parsed.action) {
    case ParsedArguments::Action::ShowHelp:
        io.out << usageLine << '\n' << helpText;
        return 0;
    case ParsedArguments::Action::ShowVersion:
        io.out << TANDEMVALE_VERSION << '\n';
        return 0;
    case ParsedArguments::Action::Misuse:
        io.err << programName << ": " << parsed.problem << '\n'
               << usageLine << "Try '" << programName << " --help' for more.\n";
        return 2;
    case ParsedArguments::Action::Run:
        break;
    }

    const std::vector<Job> jobs = acceptedJobs(parsed.options, io);
    if (jobs.empty())
        return 1;
    std::optional<std::string> password = obtainPassword(parsed.options, io);
    if (!password)
        return 1;
    WipedOnExit wipeLater(*password);
    const bool allSucceeded = processAll(jobs, *password, io);
    return allSucceeded && jobs.size() == parsed.options.files.size() ? 0 : 1;
}

}  // namespace tandemvale::cli
