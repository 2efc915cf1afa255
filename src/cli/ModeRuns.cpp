// Each mode on one FILE: where its bytes come from, what the engine does
// with them, and how the output is put in place. A failure is thrown; the
// run reports it under the FILE's name.
#include "cli/ModeRuns.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "Vendrillon/errors.h"
#include "Vendrillon/safeoutput.h"
#include "Vendrillon/vendrillon.h"
#include "cli/CheckedReplay.h"
#include "cli/FileInformation.h"
#include "cli/Messages.h"
#include "cli/ProgressAndInterrupts.h"
#include "cli/StandardStreams.h"

namespace tandemvale::cli {

namespace {

using Transform = std::function<void(vendrillon::ByteSource&, vendrillon::ByteSink&)>;

// The job's input for one watched read: standard input, whose length shows
// only at its end, or the named FILE, checked again just before it is read.
class JobInput {
public:
    JobInput(const Job& job, ToolIo& io)
    {
        if (job.readsStandardInput()) {
            standardInput_.emplace(io);
            pass_.emplace(*standardInput_, job.input, std::nullopt, io);
        } else {
            file_.emplace(job);
            pass_.emplace(file_->source(), job.input, file_->length(), io);
        }
    }
    JobInput(const JobInput&) = delete;
    JobInput& operator=(const JobInput&) = delete;

    vendrillon::ByteSource& source() noexcept { return pass_->source(); }
    std::uint64_t length() const noexcept { return file_ ? file_->length() : vendrillon::unknownLength; }
    // What a new output takes its read and write bits from, so that a
    // private file never gives a readable copy; standard input has no such
    // file and leaves the default.
    const vendrillon::FileSource* modeFrom() noexcept { return file_ ? &file_->source() : nullptr; }

private:
    std::optional<StandardInputSource> standardInput_;
    std::optional<CheckedInput> file_;
    std::optional<WatchedPass> pass_;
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

// An existing output is replaced only under --force, and by --rekey in
// place, whose point it is; otherwise not even a file that another program
// makes at the name while the run goes on.
vendrillon::SafeOutputFile::Existing existingOutput(const Job& job)
{
    return job.force || job.replacesInput ? vendrillon::SafeOutputFile::Existing::replace
                                          : vendrillon::SafeOutputFile::Existing::keep;
}

// The time of the very file being read, not of whatever its name leads to now.
timespec modificationTimeOf(const vendrillon::FileSource& input)
{
    struct stat status { };
    if (::fstat(input.descriptor(), &status) != 0)
        throw vendrillon::IoError(messages::systemError(errno),
                                  std::error_code(errno, std::generic_category()));
    return status.st_mtim;
}

// Runs `transform` into the job's output: a file appears only when the run
// succeeded, standard output gets the data as it comes. A new output file
// takes the read and write bits of `modeFrom`, when there is one.
void intoOutput(const Job& job, ToolIo& io, vendrillon::ByteSource& source, const Transform& transform,
                const vendrillon::FileSource* modeFrom)
{
    if (job.writesStandardOutput()) {
        StandardOutputSink sink(io);
        transform(source, sink);
        sink.finish();
        return;
    }
    // Written beside its final name and moved there only by commit: a failed
    // run leaves no partial output and never touches an existing file.
    vendrillon::SafeOutputFile sink(job.output, existingOutput(job));
    if (modeFrom != nullptr)
        sink.takeModeOf(*modeFrom);
    if (modeFrom != nullptr && job.keepsSourceTime)
        sink.setModificationTime(modificationTimeOf(*modeFrom));
    transform(source, sink);
    commitUnlessInterrupted(sink, io);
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
    if (io.hooks.betweenPasses)
        io.hooks.betweenPasses(job.input);
    vendrillon::DescriptorSource again = input.rewound();
    ReplayingSource replay(again, checked);
    WatchedPass pass(replay, job.input, input.length(), io);
    intoOutput(job, io, pass.source(), decryption(password, input.length()), nullptr);
}

// The version --rekey writes: the file's own (2 for versions 0 and 1) unless
// --format says otherwise.
unsigned rekeyVersion(const Job& job, const vendrillon::FileInfo& header)
{
    return job.format.version ? static_cast<unsigned>(*job.format.version) : (header.version == 3 ? 3U : 2U);
}

// A count given for a file that is written as version 2 would be ignored.
void refuseCountForVersion2(const Job& job, const vendrillon::FileInfo& header)
{
    if (job.format.iterations && rekeyVersion(job, header) != 3)
        throw Refusal(messages::iterationsForVersion2(header.version));
}

// What --rekey writes: its version, and a version 3 file's own count unless
// --iterations says otherwise.
vendrillon::Reencryption rekeyTarget(const Job& job, const vendrillon::FileInfo& header)
{
    refuseCountForVersion2(job, header);
    vendrillon::Reencryption target;
    target.version = rekeyVersion(job, header);
    if (target.version != 3)
        return target;
    if (job.format.iterations)
        target.iterations = *job.format.iterations;
    else if (header.version == 3 && header.iterations)
        target.iterations = *header.iterations;
    return target;
}

// Throws the engine's refusal when the header cannot be read.
vendrillon::FileInfo headerOf(CheckedInput& input)
{
    return vendrillon::inspectHeader(input.source(), input.length());
}

}  // namespace

bool encryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads)
{
    JobInput input(job, io);
    const std::string_view password = passwords.current;
    const WrittenFormat format = job.format;
    intoOutput(
        job, io, input.source(),
        [password, format, threads](vendrillon::ByteSource& source, vendrillon::ByteSink& sink) {
            if (format.version == 3)
                vendrillon::encryptStreamV3Parallel(source, sink, password, *format.iterations, threads);
            else
                vendrillon::encryptStreamParallel(source, sink, password, threads);
        },
        input.modeFrom());
    return false;
}

// A pipe's length is known only at its end: the engine finds the end of the
// ciphertext itself. Decrypted plaintext streams out as it comes, so a named
// output still appears only on success, but standard output may have taken
// some before a failure (the exit status says so).
bool decryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads)
{
    if (job.writesStandardOutput() && !job.readsStandardInput()) {
        CheckedInput input(job);
        decryptToStandardOutput(job, input, passwords.current, io);
        return false;
    }
    JobInput input(job, io);
    intoOutput(job, io, input.source(), decryption(passwords.current, input.length(), threads),
               input.modeFrom());
    return false;
}

// Whatever the file still gives goes to the output, and the engine's report
// decides what is said: damage makes the output unauthenticated.
bool salvageFile(const Job& job, const Passwords& passwords, ToolIo& io, const vendrillon::StreamOptions&)
{
    vendrillon::SalvageReport report;
    const std::string_view password = passwords.current;
    {
        JobInput input(job, io);
        const std::uint64_t inputLength = input.length();
        intoOutput(
            job, io, input.source(),
            [&report, password, inputLength](vendrillon::ByteSource& source, vendrillon::ByteSink& sink) {
                report = vendrillon::salvageAnyVersion(source, sink, password, vendrillon::bufferSize,
                                                       inputLength);
            },
            input.modeFrom());
    }
    if (report.intact())
        return false;
    reportFileProblem(io.err, job.input, messages::salvagedFromDamage(report, job.output));
    return true;
}

bool testFile(const Job& job, const Passwords& passwords, ToolIo& io, const vendrillon::StreamOptions&)
{
    JobInput input(job, io);
    verify(input.source(), passwords.current, input.length());
    return false;
}

// The header only, through the engine's parser. A named file is read
// directly, so that the engine can pass over its ciphertext to the
// final-size byte; from a pipe the sizes stay unknown and only the header
// is read.
bool describeFile(const Job& job, const Passwords&, ToolIo& io, const vendrillon::StreamOptions&)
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
    return false;
}

// The new file takes the place of FILE (or OUTPUT) only once the whole of
// FILE authenticated under the current password; FILE keeps its bits.
bool rekeyFile(const Job& job, const Passwords& passwords, ToolIo& io, const vendrillon::StreamOptions&)
{
    CheckedInput input(job);
    const vendrillon::Reencryption target = rekeyTarget(job, headerOf(input));
    vendrillon::DescriptorSource again = input.rewound();
    WatchedPass pass(again, job.input, input.length(), io);
    vendrillon::SafeOutputFile sink(job.output, existingOutput(job));
    sink.takeModeOf(input.source());
    vendrillon::reencryptAnyVersion(pass.source(), sink, passwords.current, passwords.fresh, target,
                                    input.length());
    commitUnlessInterrupted(sink, io);
    return false;
}

void checkRekeyBeforeThePassword(const Job& job)
{
    CheckedInput input(job);
    refuseCountForVersion2(job, headerOf(input));
}

void requireWrittenOut(std::ostream& out)
{
    out.flush();
    if (!out)
        throw vendrillon::IoError(std::string(messages::cannotWriteStandardOutput));
}

}  // namespace tandemvale::cli
