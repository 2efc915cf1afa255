// Each FILE's output name and the refusals that need no password, made
// once before the password is asked and again just before the FILE is read.
#include "cli/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// The identity test is the engine's, so that links and other spellings of
// the path count as the input itself.
void refuseUnwantedOutput(const Job& job, const vendrillon::FileSource& input)
{
    if (job.replacesInput)
        return;
    if (job.writesFile() && input.isSameFileAs(job.output))
        throw Refusal(messages::sameFile);
    refuseExistingOutput(job);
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

}  // namespace tandemvale::cli
