// SafeOutputFile hands what it has written to the disk as it goes. Whether
// the disk got it early cannot be seen from here; what can is that it changes
// nothing else: the file commits whole across every stretch boundary, and a
// descriptor that cannot write back is no error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

#include "support/EngineHelpers.h"
#include "support/ScratchFolder.h"
#include "Vendrillon/safeoutput.h"
#include "Vendrillon/writeback.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
namespace fs = std::filesystem;

namespace {

// One output file in a scratch folder of its own.
class ScratchFile {
public:
    std::string path() const { return folder_ / "out"; }
    Bytes bytes() const
    {
        std::ifstream in(path(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    const ScratchFolder folder_;
};

// Writes `plain` in pieces of `piece` bytes.
void writeInPieces(ByteSink& sink, const Bytes& plain, std::size_t piece)
{
    for (std::size_t at = 0; at < plain.size(); at += piece)
        sink.write(plain.data() + at, std::min(piece, plain.size() - at));
}

constexpr std::size_t stretch = EarlyWriteback::defaultStretch;

TEST(Writeback, OutputCommitsWholeAcrossEveryStretchBoundary)
{
    struct Case {
        std::size_t size, piece;
    };
    const Case cases[] = {
        {stretch - 1, 65536},   {stretch, 65536},           {stretch + 1, 65536},
        {2 * stretch, stretch}, {3 * stretch + 5, 1048583}, {stretch + 17, stretch + 16},
    };
    for (const Case& c : cases) {
        const ScratchFile scratch;
        const Bytes plain = pattern(c.size);
        {
            SafeOutputFile output(scratch.path(), SafeOutputFile::Existing::replace);
            writeInPieces(output, plain, c.piece);
            output.commit();
            EXPECT_TRUE(output.durable());
        }
        EXPECT_EQ(scratch.bytes(), plain) << c.size << " bytes in pieces of " << c.piece;
    }
}

TEST(Writeback, StartsEachWholeStretchAsSoonAsItIsWritten)
{
    const ScratchFile scratch;
    const int fd = ::open(scratch.path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    constexpr std::size_t small = 64 * 1024;
    EarlyWriteback writeback(small);
    struct Step {
        std::size_t n;
        std::uint64_t startedAfter;
    };
    // Up to a stretch nothing starts; a write that crosses several starts them all.
    const Step steps[] = {
        {small - 1, 0}, {1, small}, {small - 1, small}, {3 * small, 4 * small}, {1, 5 * small}};
    std::size_t written = 0;
    for (const Step& step : steps) {
        Bytes piece(step.n, 0x5A);
        ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        writeback.wrote(fd, step.n);
        written += step.n;
        EXPECT_EQ(writeback.started(), step.startedAfter) << "after " << written << " bytes";
    }
    ::close(fd);
    EXPECT_EQ(fs::file_size(scratch.path()), written);
}

TEST(Writeback, DescriptorsThatCannotWriteBackAreNoError)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EarlyWriteback onPipe(4096);
    onPipe.wrote(ends[1], 3 * 4096);  // ESPIPE: not asked again
    onPipe.wrote(ends[1], 3 * 4096);
    ::close(ends[0]);
    ::close(ends[1]);

    EarlyWriteback onClosed(4096);
    onClosed.wrote(ends[1], 2 * 4096);  // EBADF: left for the fsync to report
    SUCCEED();
}

}  // namespace
