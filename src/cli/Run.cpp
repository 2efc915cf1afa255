// The run from start to end: the arguments decide the mode, every FILE is
// checked before a password is asked, then each runs as its mode's row says,
// several at once when there are several, and the outcomes make the exit
// status.
#include <filesystem>
#include <new>
#include <optional>

#include "Vendrillon/errors.h"
#include "Vendrillon/parallel.h"
#include "Vendrillon/vendrillon.h"
#include "cli/Batch.h"
#include "cli/FileChecks.h"
#include "cli/Messages.h"
#include "cli/ModeRuns.h"
#include "cli/Options.h"
#include "cli/PasswordIntake.h"
#include "cli/ProgressAndInterrupts.h"
#include "cli/Tool.h"
#include "cli/TreeRun.h"

namespace tandemvale::cli {

namespace {

void report(ToolIo& io, const std::string& input, const std::exception& failure)
{
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
    reportFileProblem(io.err, input, outOfMemory ? messages::notEnoughMemory : failure.what());
}

// Each FILE stands alone: a refusal is reported and the next one goes on.
// Every output is decided here, before any FILE starts: of two that would
// write the same file, the later is refused.
std::vector<Job> acceptedJobs(const Options& options, ToolIo& io)
{
    std::vector<Job> jobs;
    RunFiles files;
    for (const std::string& input : options.files) {
        try {
            Job job = jobFor(options, input);
            rowOf(job.mode).checkFirst(job);
            files.claim(job);
            jobs.push_back(std::move(job));
        } catch (const std::exception& refusal) {
            report(io, input, refusal);
        }
    }
    return jobs;
}

// The engine's kind of refusal, not its text, decides what the tool adds to
// it: a file of a version the engine does not know gets a second line that
// says what to do, under the engine's own. The exit status stays 1 for every
// failed FILE, as the help promises, and --info keeps its one line per
// refused FILE.
void reportRejection(ToolIo& io, const Job& job, const vendrillon::CipherError& rejection)
{
    report(io, job.input, rejection);
    if (rejection.kind() == vendrillon::CipherError::Kind::unknownVersion && job.mode != Mode::Info)
        reportFileProblem(io.err, job.input, messages::newerVersionHint);
}

}  // namespace

JobOutcome processReported(const Job& job, const Passwords& passwords, ToolIo& io,
                           const vendrillon::StreamOptions& threads)
{
    JobOutcome outcome;
    try {
        outcome.salvagedFromDamage = rowOf(job.mode).run(job, passwords, io, threads);
        return outcome;
    } catch (const Interrupted& interruption) {
        if (job.writesStandardOutput())
            reportFileProblem(io.err, job.input, messages::interruptedStream);
        else
            report(io, job.input, interruption);
        outcome.interrupted = true;
    } catch (const vendrillon::CipherError& rejection) {
        reportRejection(io, job, rejection);
    } catch (const vendrillon::OutputExists&) {
        // Said as when the output was there from the start.
        reportFileProblem(io.err, job.input, messages::outputExists(job.output));
    } catch (const std::exception& failure) {
        report(io, job.input, failure);
    }
    outcome.succeeded = false;
    return outcome;
}

namespace {

// Only an interruption ends the run early.
RunResult processInTurn(const std::vector<Job>& jobs, const Passwords& passwords, ToolIo& io)
{
    RunResult result;
    for (const Job& job : jobs) {
        const JobOutcome outcome = processReported(job, passwords, io, {});
        result.add(outcome);
        if (outcome.interrupted)
            break;
    }
    return result;
}

std::uint64_t lengthOf(const std::string& file)
{
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    return error ? 0 : length;
}

// The FILEs of the command line, as a batch takes them.
class ListedFiles : public BatchFeed {
public:
    explicit ListedFiles(const std::vector<BatchFile>& files)
        : files_(files)
    { }
    std::optional<BatchFile> next() override
    {
        if (next_ == files_.size())
            return std::nullopt;
        return files_[next_++];
    }
    std::optional<std::size_t> total() const override { return files_.size(); }

private:
    const std::vector<BatchFile>& files_;
    std::size_t next_ = 0;
};

// Several named FILEs run at once, their messages in FILE order, where the
// mode shares the cores out.
RunResult processAll(const std::vector<Job>& jobs, const Passwords& passwords, ToolIo& io)
{
    if (jobs.size() == 1 || rowOf(jobs.front().mode).manyFiles == ManyFiles::inTurn)
        return processInTurn(jobs, passwords, io);
    std::vector<BatchFile> files;
    files.reserve(jobs.size());
    for (const Job& job : jobs)
        files.push_back({job.input, lengthOf(job.input)});
    ListedFiles feed(files);
    return runBatch(
        feed,
        [&jobs, &files, &passwords](std::size_t index, ToolIo& jobIo) {
            vendrillon::StreamOptions threads;
            if (files[index].length <= pipelineWorth)
                threads.threads = vendrillon::StreamOptions::Threads::one;
            return processReported(jobs[index], passwords, jobIo, threads);
        },
        io);
}

// Checked before anything is read or asked: a terminal would show the
// ciphertext as garbage and might take parts of it for control sequences.
bool refusesCiphertextToTerminal(const Options& options, ToolIo& io)
{
    const bool refused =
        options.mode == Mode::Encrypt && options.output == standardStream && io.settings.outIsTerminal;
    if (refused)
        reportRunProblem(io.err, messages::ciphertextToTerminal);
    return refused;
}

int printedToStandardOutput(ToolIo& io)
{
    try {
        requireWrittenOut(io.out);
        return 0;
    } catch (const vendrillon::IoError& failure) {
        reportRunProblem(io.err, failure.what());
        return 1;
    }
}

// The passwords the mode asks, held for the run.
class AskedPasswords {
public:
    bool obtain(const Options& options, ToolIo& io)
    {
        const PasswordsAsked asked = rowOf(options.mode).passwords;
        if (asked != PasswordsAsked::none) {
            current_ = obtainPassword(options, io);
            if (!current_)
                return false;
        }
        if (asked == PasswordsAsked::currentAndNew) {
            fresh_ = obtainNewPassword(options, io);
            if (!fresh_)
                return false;
        }
        return true;
    }
    Passwords passwords() const
    {
        Passwords passwords;
        passwords.current = current_ ? current_->view() : std::string_view();
        passwords.fresh = fresh_ ? fresh_->view() : std::string_view();
        return passwords;
    }

private:
    std::optional<vendrillon::SecretString> current_;
    std::optional<vendrillon::SecretString> fresh_;
};

// A run that has nothing left to do once checked asks no password.
int runRecursive(const Options& options, ToolIo& io)
{
    AcceptedEntries accepted = acceptedEntries(options, io);
    if (accepted.entries.empty() && accepted.passedOver == 0)
        return 1;
    AskedPasswords asked;
    if (!accepted.entries.empty() && !asked.obtain(options, io))
        return 1;
    return processEntries(options, accepted, asked.passwords(), io);
}

int runUnguarded(const std::vector<std::string>& args, ToolIo& io)
{
    const ParsedArguments parsed = parseArguments(args);
    switch (parsed.action) {
    case ParsedArguments::Action::ShowHelp:
        printHelp(io.out);
        return printedToStandardOutput(io);
    case ParsedArguments::Action::ShowVersion:
        printVersion(io.out);
        return printedToStandardOutput(io);
    case ParsedArguments::Action::Misuse:
        reportMisuse(io.err, parsed.problem);
        return 2;
    case ParsedArguments::Action::Run:
        break;
    }

    if (refusesCiphertextToTerminal(parsed.options, io))
        return 1;
    if (parsed.options.recursive)
        return runRecursive(parsed.options, io);
    const std::vector<Job> jobs = acceptedJobs(parsed.options, io);
    if (jobs.empty())
        return 1;
    AskedPasswords asked;
    if (!asked.obtain(parsed.options, io))
        return 1;
    const Passwords passwords = asked.passwords();
    const RunResult result = processAll(jobs, passwords, io);
    if (!result.allSucceeded || jobs.size() != parsed.options.files.size())
        return 1;
    return result.anySalvagedFromDamage ? 3 : 0;
}

}  // namespace

// An allocation that fails outside any one FILE (reading the password, say)
// ends the run with a message instead of a crash.
int run(const std::vector<std::string>& args, ToolIo& io)
{
    try {
        return runUnguarded(args, io);
    } catch (const std::bad_alloc&) {
        reportRunProblem(io.err, messages::notEnoughMemory);
        return 1;
    }
}

}  // namespace tandemvale::cli
