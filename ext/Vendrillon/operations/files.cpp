// encryptFile and decryptFile: a stream operation from a file into a
// SafeOutputFile at the target, with the texts the format's users expect
// for a missing input, an output that is the input, and a failed write.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Vendrillon/safeoutput.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/io/posixio.h"
#include "Vendrillon/messages.h"

namespace vendrillon {
namespace {

std::unique_ptr<FileSource> openInput(const std::string& path)
{
    try {
        return std::make_unique<FileSource>(path);
    } catch (const IoError& error) {
        struct stat info { };
        const bool special =
            ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        throw IoError(special ? messages::fileNotRegular(path) : messages::fileNotFound(path), error.code());
    }
}

struct stat statOf(const FileSource& input)
{
    struct stat info { };
    if (::fstat(input.descriptor(), &info) != 0)
        throw IoError(messages::unableToWrite, io::posix::lastError());
    return info;
}

// By identity on disk, so that two spellings of one path, or two links to
// one file, are caught as well.
void refuseSameFile(const FileSource& input, const std::string& outfile)
{
    if (input.isSameFileAs(outfile))
        throw CipherError(CipherError::Kind::badArgument, messages::sameFile);
}

// After encryptStream refused its arguments a fresh output path holds an
// empty file, as callers of the format's other tools expect; a file that was
// already there is left alone. Best effort: the refusal is what gets reported.
void leaveEmptyFileIfAbsent(const std::string& path) noexcept
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

// Opens the input, refuses an output that is the input itself, and runs
// `stream` from the input into a SafeOutputFile that is committed only if it
// returns. Every I/O failure once the output is involved gets the one fixed
// text.
template <typename Stream>
void fileToFile(const std::string& infile, const std::string& outfile, Stream&& stream)
{
    const auto input = openInput(infile);
    refuseSameFile(*input, outfile);
    try {
        // As documented: a call that succeeds replaces whatever was there.
        SafeOutputFile output(outfile, SafeOutputFile::Existing::replace);
        output.takeModeOf(*input);
        stream(*input, output);
        output.commit();
    } catch (const IoError& error) {
        throw IoError(messages::unableToWrite, error.code());
    }
}

}  // namespace

void encryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize)
{
    fileToFile(infile, outfile, [&](FileSource& input, SafeOutputFile& output) {
        try {
            encryptStream(input, output, passw, chunkSize);
        } catch (const CipherError&) {
            output.discard();
            leaveEmptyFileIfAbsent(outfile);
            throw;
        }
    });
}

void decryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize)
{
    // Unauthenticated plaintext never reaches the output path: without a
    // commit the temporary file goes with the SafeOutputFile.
    fileToFile(infile, outfile, [&](FileSource& input, SafeOutputFile& output) {
        const auto length = static_cast<std::uint64_t>(statOf(input).st_size);
        decryptStream(input, output, passw, chunkSize, length);
    });
}

}  // namespace vendrillon
