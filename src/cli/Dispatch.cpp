// The run from start to end: the arguments decide what happens, every FILE
// is checked before the password is asked, then each is processed, several
// at once when there are several.
#include <filesystem>
#include <functional>
#include <new>
#include <optional>

#include "Vendrillon/parallel.h"
#include "Vendrillon/safeoutput.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/errors.h"
#include "cli/Batch.h"
#include "cli/CheckedReplay.h"
#include "cli/FileChecks.h"
#include "cli/FileInformation.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/PasswordIntake.h"
#include "cli/ProgressAndInterrupts.h"
#include "cli/StandardStreams.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

namespace {

using Transform = std::function<void(vendrillon::ByteSource&, vendrillon::ByteSink&)>;

// The run's passwords: the one files are opened with, and --rekey's new one.
struct Passwords {
    std::string_view current;
    std::string_view fresh;
};

// The last look for an interrupt comes right before the rename that puts the
// output in place, with the signals held from there to the end of the
// commit: one that comes earlier, even while the data is synced, ends the
// run with nothing committed; one that comes later waits until the output
// is whole in its place.
void commitUnlessInterrupted(vendrillon::SafeOutputFile& sink, const ToolIo& io)
{
    const InterruptsHeld held;
    sink.commit([&io, &held] {
        if (held.anyPending())
            throw Interrupted();
        stopIfInterrupted(io, Checkpoint::beforeCommit);
    });
}

// Runs `transform` into the job's output: a file appears only when the run
// succeeded, standard output gets the data as it comes. A new output file
// takes the read and write bits of `modeFrom`, the FILE it is made from, so
// a private file never gives a readable copy; standard input has no such
// file and leaves the default.
void intoOutput(const Job& job, ToolIo& io, vendrillon::ByteSource& source, const Transform& transform,
                const vendrillon::FileSource* modeFrom = nullptr)
{
    if (job.writesStandardOutput()) {
        StandardOutputSink sink(io);
        transform(source, sink);
        sink.finish();
        return;
    }
    // Written beside its final name and moved there only by commit: a failed
    // run leaves no partial output and never touches an existing file.
    vendrillon::SafeOutputFile sink(job.output);
    if (modeFrom != nullptr)
        sink.takeModeOf(*modeFrom);
    transform(source, sink);
    commitUnlessInterrupted(sink, io);
}

Transform encryption(std::string_view password, WrittenFormat format,
                     const vendrillon::StreamOptions& threads)
{
    return [password, format, threads](vendrillon::ByteSource& source, vendrillon::ByteSink& sink) {
        if (format.version == 3)
            vendrillon::encryptStreamV3Parallel(source, sink, password, format.iterations, threads);
        else
            vendrillon::encryptStreamParallel(source, sink, password, threads);
    };
}

// Every version the engine reads, from 0 to 3.
Transform decryption(std::string_view password, std::uint64_t inputLength,
                     const vendrillon::StreamOptions& threads = {})
{
    return [password, inputLength, threads](vendrillon::ByteSource& source, vendrillon::ByteSink& sink) {
        vendrillon::decryptAnyVersionParallel(source, sink, password, inputLength, threads);
    };
}

// Reads the whole file and checks the password, both HMACs and (version 3)
// the padding, producing no plaintext.
void verify(vendrillon::ByteSource& source, std::string_view password, std::uint64_t inputLength)
{
    vendrillon::verifyAnyVersion(source, password, vendrillon::bufferSize, inputLength);
}

// A pipe's length is known only at its end: the engine finds the end of the
// ciphertext itself. Decrypted plaintext streams out as it comes, so a named
// output still appears only on success, but standard output may have taken
// some before a failure (the exit status says so).
void processStandardInput(const Job& job, std::string_view password, ToolIo& io)
{
    StandardInputSource input(io);
    WatchedPass pass(input, job.input, std::nullopt, io);
    switch (job.mode) {
    case Mode::Encrypt:
        return intoOutput(job, io, pass.source(), encryption(password, job.format, {}));
    case Mode::Decrypt:
        return intoOutput(job, io, pass.source(), decryption(password, vendrillon::unknownLength));
    case Mode::Test:
        return verify(pass.source(), password, vendrillon::unknownLength);
    case Mode::Info:
    case Mode::Rekey:
        break;  // describeFile and rekeyFile
    }
}

// Standard output cannot be taken back, so nothing goes there before the
// whole file has been checked; the second pass reads the same open file, and
// only bytes that are still those the check read.
void decryptToStandardOutput(const Job& job, CheckedInput& input, std::string_view password, ToolIo& io)
{
    SegmentDigests checked(input.length());
    {
        RecordingSource recording(input.source(), checked);
        WatchedPass check(recording, job.input, input.length(), io);
        verify(check.source(), password, input.length());
        recording.finish();
    }
    if (io.betweenPasses)
        io.betweenPasses(job.input);
    vendrillon::DescriptorSource again = input.rewound();
    ReplayingSource replay(again, checked);
    WatchedPass pass(replay, job.input, input.length(), io);
    intoOutput(job, io, pass.source(), decryption(password, input.length()));
}

// Standard output may be a full disk or a closed pipe: what the tool printed
// there counts only once it got out.
void requireWrittenOut(std::ostream& out)
{
    out.flush();
    if (!out)
        throw vendrillon::IoError(std::string(messages::cannotWriteStandardOutput));
}

// --info: the header only, through the engine's parser. A named file is
// read directly, so that the engine can pass over its ciphertext to the
// final-size byte; from a pipe the sizes stay unknown and only the header
// is read.
void describeFile(const Job& job, ToolIo& io)
{
    if (job.readsStandardInput()) {
        StandardInputSource input(io);
        WatchedPass pass(input, job.input, std::nullopt, io);
        printFileInformation(io.out, job.input,
                             vendrillon::inspectHeader(pass.source(), vendrillon::unknownLength));
    } else {
        CheckedInput input(job);
        printFileInformation(io.out, job.input, vendrillon::inspectHeader(input.source(), input.length()));
    }
    requireWrittenOut(io.out);
}

// -d --salvage: whatever the file still gives goes to the output, and the
// engine's report decides what is said. Returns whether the file was
// damaged (the output is then unauthenticated).
bool salvageFile(const Job& job, std::string_view password, ToolIo& io)
{
    vendrillon::SalvageReport report;
    auto salvage = [&report, password](std::uint64_t inputLength) -> Transform {
        return [&report, password, inputLength](vendrillon::ByteSource& source, vendrillon::ByteSink& sink) {
            report =
                vendrillon::salvageAnyVersion(source, sink, password, vendrillon::bufferSize, inputLength);
        };
    };
    if (job.readsStandardInput()) {
        StandardInputSource input(io);
        WatchedPass pass(input, job.input, std::nullopt, io);
        intoOutput(job, io, pass.source(), salvage(vendrillon::unknownLength));
    } else {
        CheckedInput input(job);
        WatchedPass pass(input.source(), job.input, input.length(), io);
        intoOutput(job, io, pass.source(), salvage(input.length()), &input.source());
    }
    if (report.intact())
        return false;
    reportFileProblem(io.err, job.input, messages::salvagedFromDamage(report, job.output));
    return true;
}

// What --rekey writes: the file's own version (2 for versions 0 and 1)
// unless --format says otherwise, and a version 3 file's own count unless
// --iterations does.
vendrillon::Reencryption rekeyTarget(const Job& job, const vendrillon::FileInfo& header)
{
    vendrillon::Reencryption target;
    target.version =
        job.format.versionGiven ? static_cast<unsigned>(job.format.version) : (header.version == 3 ? 3U : 2U);
    if (target.version != 3) {
        if (job.format.iterationsGiven)
            throw Refusal(messages::iterationsForVersion2(header.version));
        return target;
    }
    if (job.format.iterationsGiven)
        target.iterations = job.format.iterations;
    else if (header.version == 3 && header.iterations)
        target.iterations = *header.iterations;
    return target;
}

vendrillon::Reencryption rekeyTarget(const Job& job, CheckedInput& input)
{
    return rekeyTarget(job, vendrillon::inspectHeader(input.source(), input.length()));
}

// The new file takes the place of FILE (or OUTPUT) only once the whole of
// FILE authenticated under the current password; FILE keeps its bits.
void rekeyFile(const Job& job, const Passwords& passwords, ToolIo& io)
{
    CheckedInput input(job);
    const vendrillon::Reencryption target = rekeyTarget(job, input);
    vendrillon::DescriptorSource again = input.rewound();
    WatchedPass pass(again, job.input, input.length(), io);
    vendrillon::SafeOutputFile sink(job.output);
    sink.takeModeOf(input.source());
    vendrillon::reencryptAnyVersion(pass.source(), sink, passwords.current, passwords.fresh, target,
                                    input.length());
    commitUnlessInterrupted(sink, io);
}

void processOneFile(const Job& job, std::string_view password, ToolIo& io,
                    const vendrillon::StreamOptions& threads)
{
    if (job.readsStandardInput())
        return processStandardInput(job, password, io);

    CheckedInput input(job);
    if (job.mode == Mode::Decrypt && job.writesStandardOutput())
        return decryptToStandardOutput(job, input, password, io);

    WatchedPass pass(input.source(), job.input, input.length(), io);
    switch (job.mode) {
    case Mode::Encrypt:
        return intoOutput(job, io, pass.source(), encryption(password, job.format, threads), &input.source());
    case Mode::Decrypt:
        return intoOutput(job, io, pass.source(), decryption(password, input.length(), threads),
                          &input.source());
    case Mode::Test:
        return verify(pass.source(), password, input.length());
    case Mode::Info:
    case Mode::Rekey:
        break;  // describeFile and rekeyFile
    }
}

// Returns whether the output was salvaged from a damaged file. `threads`
// says how many threads encryption and decryption may spread a file over.
bool processFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads)
{
    const std::string_view password = passwords.current;
    if (job.mode == Mode::Info) {
        describeFile(job, io);
        return false;
    }
    if (job.mode == Mode::Decrypt && job.salvage)
        return salvageFile(job, password, io);
    if (job.mode == Mode::Rekey) {
        rekeyFile(job, passwords, io);
        return false;
    }
    processOneFile(job, password, io, threads);
    return false;
}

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
            checkBeforeThePassword(job);
            // A file --rekey cannot read, or would write without its count,
            // is refused before any password is typed.
            if (job.mode == Mode::Rekey) {
                CheckedInput checked(job);
                rekeyTarget(job, checked);
            }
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

// One FILE, its failure reported to io.err.
JobOutcome processReported(const Job& job, const Passwords& passwords, ToolIo& io,
                           const vendrillon::StreamOptions& threads)
{
    JobOutcome outcome;
    try {
        outcome.salvagedFromDamage = processFile(job, passwords, io, threads);
        return outcome;
    } catch (const Interrupted& interruption) {
        if (job.writesStandardOutput())
            reportFileProblem(io.err, job.input, messages::interruptedStream);
        else
            report(io, job.input, interruption);
        outcome.interrupted = true;
    } catch (const vendrillon::CipherError& rejection) {
        reportRejection(io, job, rejection);
    } catch (const std::exception& failure) {
        report(io, job.input, failure);
    }
    outcome.succeeded = false;
    return outcome;
}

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

// A file this large keeps the pipeline's threads, as when it is alone: the
// cores it would leave idle otherwise outweigh the hand-overs. A smaller one
// is over before the pipeline gets going and runs on its worker's thread.
constexpr std::uint64_t pipelineWorth = 16 * vendrillon::pipelineChunkSize;

std::uint64_t lengthOf(const std::string& file)
{
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    return error ? 0 : length;
}

// Several named FILEs run at once, their messages in FILE order. --info reads
// a header per file, too little to share out.
RunResult processAll(const std::vector<Job>& jobs, const Passwords& passwords, ToolIo& io)
{
    if (jobs.size() == 1 || jobs.front().mode == Mode::Info)
        return processInTurn(jobs, passwords, io);
    std::vector<BatchFile> files;
    files.reserve(jobs.size());
    for (const Job& job : jobs)
        files.push_back({job.input, lengthOf(job.input)});
    return runBatch(
        files,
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
        options.mode == Mode::Encrypt && options.output == standardStream && io.outIsTerminal;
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
    const std::vector<Job> jobs = acceptedJobs(parsed.options, io);
    if (jobs.empty())
        return 1;
    // --info reads only what the file shows to anyone.
    std::optional<vendrillon::SecretString> password;
    std::optional<vendrillon::SecretString> newPassword;
    if (parsed.options.mode != Mode::Info) {
        password = obtainPassword(parsed.options, io);
        if (!password)
            return 1;
    }
    if (parsed.options.mode == Mode::Rekey) {
        newPassword = obtainNewPassword(parsed.options, io);
        if (!newPassword)
            return 1;
    }
    Passwords passwords;
    passwords.current = password ? password->view() : std::string_view();
    passwords.fresh = newPassword ? newPassword->view() : std::string_view();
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
