// The run from start to end: the arguments decide what happens, every FILE
// is checked before the password is asked, then each is processed in turn.
#include <optional>

#include "Vendrillon/SafeOutput.h"
#include "Vendrillon/Vendrillon.h"
#include "cli/FileChecks.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/PasswordIntake.h"
#include "cli/ProgressAndInterrupts.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

namespace {

void transform(const Job& job, vendrillon::ByteSource& source, vendrillon::ByteSink& sink,
               std::string_view password, std::uint64_t inputLength)
{
    if (job.mode == Mode::Encrypt)
        vendrillon::encryptStream(source, sink, password, vendrillon::bufferSize);
    else
        vendrillon::decryptStream(source, sink, password, vendrillon::bufferSize, inputLength);
}

void processFile(const Job& job, std::string_view password, ToolIo& io)
{
    CheckedInput input(job);
    // Written beside its final name and moved there only by commit: a failed
    // run leaves no partial output and never touches an existing file.
    vendrillon::SafeOutputFile sink(job.output);
    std::optional<ProgressLine> line;
    if (io.errIsTerminal && input.length() > io.progressThreshold)
        line.emplace(io.err, job.input, input.length());
    WatchedSource watched(input.source(), io.interruptedBy, line ? &*line : nullptr);
    transform(job, watched, sink, password, input.length());
    sink.commit();
}

void report(ToolIo& io, const std::string& input, const std::exception& failure)
{
    reportFileProblem(io.err, input, failure.what());
}

// Each FILE stands alone: a refusal is reported and the next one goes on.
std::vector<Job> acceptedJobs(const Options& options, ToolIo& io)
{
    std::vector<Job> jobs;
    for (const std::string& input : options.files) {
        try {
            Job job = jobFor(options, input);
            CheckedInput{job};  // opened and closed again: only its refusals matter here
            jobs.push_back(std::move(job));
        } catch (const std::exception& refusal) {
            report(io, input, refusal);
        }
    }
    return jobs;
}

// Only an interruption ends the run early.
bool processAll(const std::vector<Job>& jobs, std::string_view password, ToolIo& io)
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

int run(const std::vector<std::string>& args, ToolIo& io)
{
    const ParsedArguments parsed = parseArguments(args);
    switch (parsed.action) {
    case ParsedArguments::Action::ShowHelp:
        printHelp(io.out);
        return 0;
    case ParsedArguments::Action::ShowVersion:
        printVersion(io.out);
        return 0;
    case ParsedArguments::Action::Misuse:
        reportMisuse(io.err, parsed.problem);
        return 2;
    case ParsedArguments::Action::Run:
        break;
    }

    const std::vector<Job> jobs = acceptedJobs(parsed.options, io);
    if (jobs.empty())
        return 1;
    const std::optional<vendrillon::SecretString> password = obtainPassword(parsed.options, io);
    if (!password)
        return 1;
    const bool allSucceeded = processAll(jobs, *password, io);
    return allSucceeded && jobs.size() == parsed.options.files.size() ? 0 : 1;
}

}  // namespace tandemvale::cli
