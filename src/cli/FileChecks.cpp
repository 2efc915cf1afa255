// Each FILE's output name and the refusals that need no password, made
// once before the password is asked and again just before the FILE is read.
#include "cli/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Vendrillon/utf8.h"
#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

std::string outputFor(const Options& options, const std::string& input)
{
    const Writes writes = rowOf(options.mode).writes;
    if (writes == Writes::nothing)
        return {};
    if (options.output)
        return *options.output;
    switch (writes) {
    case Writes::encryptedName:
        return input + ".aes";
    case Writes::inPlace:
        return input;
    case Writes::decryptedName:
    case Writes::salvagedName:
    case Writes::nothing:
        break;
    }
    std::string name = decryptedName(input);
    if (name.empty())
        throw Refusal(messages::emptyOutputName);
    return writes == Writes::salvagedName ? name + std::string(salvagedSuffix) : name;
}

// Looked at before the input is opened: opening a FIFO would wait for a
// writer that may never come.
std::uint64_t regularFileLength(const std::string& input)
{
    struct stat status { };
    if (::stat(input.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Refusal(messages::inputMissing);
        throw Refusal(messages::systemError(errno));
    }
    if (S_ISDIR(status.st_mode))
        throw Refusal(messages::inputIsFolder);
    if (!S_ISREG(status.st_mode))
        throw Refusal(messages::inputNotRegular);
    return static_cast<std::uint64_t>(status.st_size);
}

// An existing output, even a dangling link, is left alone without --force.
void refuseExistingOutput(const Job& job)
{
    struct stat output { };
    if (job.writesFile() && !job.force && ::lstat(job.output.c_str(), &output) == 0)
        throw Refusal(messages::outputExists(job.output));
}

// --rekey in place replaces one name; the file's other names would go on
// opening with the password that the user may be changing because it leaked.
void refuseOtherHardLinks(const Job& job, const vendrillon::FileSource& input)
{
    struct stat status { };
    if (job.force || ::fstat(input.descriptor(), &status) != 0 || status.st_nlink <= 1)
        return;
    throw Refusal(messages::otherHardLinks(status.st_nlink - 1));
}

// The identity test is the engine's, so that links and other spellings of
// the path count as the input itself.
void refuseUnwantedOutput(const Job& job, const vendrillon::FileSource& input)
{
    if (job.replacesInput)
        return refuseOtherHardLinks(job, input);
    if (job.writesFile() && input.isSameFileAs(job.output))
        throw Refusal(messages::sameFile);
    refuseExistingOutput(job);
}

// What `path` leads to (see RunFiles); empty for standard input and output
// and for no name at all.
std::string identityOf(const std::string& path)
{
    namespace fs = std::filesystem;
    if (path.empty() || path == standardStream)
        return {};
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0)
        return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // A new file, or one that a dangling link names: the output is made where
    // the links lead.
    std::error_code error;
    fs::path leadsTo = fs::absolute(path, error);
    for (int links = 0; links < 40 && fs::is_symlink(leadsTo, error); ++links) {
        const fs::path target = fs::read_symlink(leadsTo, error);
        if (error)
            break;
        leadsTo = target.is_absolute() ? target : leadsTo.parent_path() / target;
    }
    const fs::path real = fs::weakly_canonical(leadsTo, error);
    return "path " + (error ? leadsTo : real).lexically_normal().string();
}

}  // namespace

Job jobFor(const Options& options, const std::string& input)
{
    const bool replacesInput = rowOf(options.mode).writes == Writes::inPlace && !options.output;
    return Job{options.mode, input, outputFor(options, input), options.force, options.format, replacesInput};
}

std::string decryptedName(const std::string& input)
{
    std::size_t end = input.size();
    for (int removed = 0; removed < 4 && end > 0; ++removed) {
        --end;
        // Step over UTF-8 continuation bytes to the start of the character.
        while (end > 0 && vendrillon::utf8::isContinuation(static_cast<std::uint8_t>(input[end])))
            --end;
    }
    return input.substr(0, end);
}

CheckedInput::CheckedInput(const Job& job)
    : length_(regularFileLength(job.input))
    , source_(job.input)
{
    refuseUnwantedOutput(job, source_);
}

vendrillon::DescriptorSource CheckedInput::rewound()
{
    if (::lseek(source_.descriptor(), 0, SEEK_SET) != 0)
        throw Refusal(messages::systemError(errno));
    return vendrillon::DescriptorSource(source_.descriptor());
}

void checkBeforeThePassword(const Job& job)
{
    if (job.readsStandardInput())
        refuseExistingOutput(job);
    else
        CheckedInput{job};  // opened and closed again: only its refusals matter here
}

const RunFiles::Claimed* RunFiles::find(const std::string& identity, bool written) const
{
    for (const Claimed& claim : claimed_)
        if (claim.identity == identity && claim.written == written)
            return &claim;
    return nullptr;
}

void RunFiles::claim(const Job& job)
{
    const std::string input = identityOf(job.input);
    const std::string output = job.writesFile() ? identityOf(job.output) : std::string();
    if (!output.empty()) {
        if (const Claimed* earlier = find(output, true))
            throw Refusal(messages::outputOfAnotherFile(job.output, earlier->file));
        if (const Claimed* earlier = find(output, false))
            throw Refusal(messages::outputIsAnotherFile(job.output, earlier->file));
    }
    if (!input.empty())
        if (const Claimed* earlier = find(input, true))
            throw Refusal(messages::inputIsAnotherOutput(earlier->file));
    if (!input.empty())
        claimed_.push_back({input, job.input, false});
    if (!output.empty())
        claimed_.push_back({output, job.input, true});
}

}  // namespace tandemvale::cli
