// The permission bits of SafeOutputFile: its temporary file is its owner's
// alone while it holds data, and the committed file gets the bits it may
// have, never those of the file it replaced beyond that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/EngineHelpers.h"
#include "support/ScratchFolder.h"
#include "Vendrillon/safeoutput.h"

using namespace tandemvale::testsupport;
using namespace vendrillon;
namespace fs = std::filesystem;

namespace {

using TemporaryFile = SafeOutputFile::TemporaryFile;

constexpr TemporaryFile bothKinds[] = {TemporaryFile::unnamedWherePossible, TemporaryFile::named};

std::string nameOf(TemporaryFile kind)
{
    return kind == TemporaryFile::named ? "named temporary file" : "unnamed temporary file";
}

// Sets the umask for one scope and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : old_(::umask(mask))
    { }
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

std::string octal(mode_t mode)
{
    std::ostringstream text;
    text << '0' << std::oct << mode;
    return text.str();
}

// In octal, so that a failure reads as the bits it is about.
std::string modeBits(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? octal(info.st_mode & 07777) : "(no file)";
}

void writeText(SafeOutputFile& output, std::string_view text)
{
    output.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

class SafeOutputModeTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A file in the scratch folder with exactly `mode`, set-user-ID and all.
    std::string fileWithMode(const std::string& name, mode_t mode) const
    {
        const std::string file = path(name);
        std::ofstream(file) << "old";
        EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
        EXPECT_EQ(modeBits(file), octal(mode)) << file;
        return file;
    }

    // Hidden entries of the scratch folder: a named temporary file.
    std::vector<std::string> hiddenEntries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename().string().front() == '.')
                found.push_back(entry.path().string());
        return found;
    }

    // This process's descriptors of files in the scratch folder with no name
    // (O_TMPFILE shows as "<folder>/#<inode> (deleted)"), as /proc/self/fd
    // paths that stat follows to the file.
    std::vector<std::string> unnamedFiles() const
    {
        std::vector<std::string> found;
        const std::string prefix = folder_.string() + "/#";
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = fs::read_symlink(entry.path(), error).string();
            if (!error && target.compare(0, prefix.size(), prefix) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }

    const ScratchFolder scratch_;
    const fs::path folder_ = scratch_.path();
};

// While data is being written nobody but the owner may open the temporary
// file, whatever the umask allows and whatever the final bits will be: a
// descriptor opened then would go on reading after the bits widen.
TEST_F(SafeOutputModeTest, TemporaryFileIsTheOwnersAloneWhileDataIsWritten)
{
    const UmaskScope umask(0);
    const struct {
        std::optional<mode_t> existing;
        mode_t final;
    } cases[] = {{std::nullopt, 0666}, {0644, 0644}, {0666, 0666}};
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + (each.existing ? " replacing " + octal(*each.existing) : ""));
            const std::string out = each.existing ? fileWithMode("out", *each.existing) : path("out");
            if (!each.existing)
                fs::remove(out);
            SafeOutputFile output(out, kind);
            writeText(output, "decrypted plaintext");

            const auto named = hiddenEntries();
            const auto unnamed = unnamedFiles();
            if (kind == TemporaryFile::named) {
                EXPECT_TRUE(unnamed.empty()) << "the named path never makes an unnamed file";
            }
            ASSERT_EQ(named.size() + unnamed.size(), 1U) << "one temporary file, where the test can see it";
            EXPECT_EQ(modeBits(named.empty() ? unnamed.front() : named.front()), "0600");

            output.commit();
            EXPECT_EQ(modeBits(out), octal(each.final));
            EXPECT_TRUE(hiddenEntries().empty());
        }
    }
}

// The bits of the committed file. A new output gets 0666 less the umask,
// narrowed to the input's read and write bits; a replaced output gets at most
// the permission bits of the file it replaces, narrowed to the input's: never
// a set-user-ID, set-group-ID or sticky bit, never wider than a private input.
TEST_F(SafeOutputModeTest, CommittedBitsNeverExceedWhatTheyMayBe)
{
    const struct {
        std::optional<mode_t> existing;
        std::optional<mode_t> input;
        mode_t umask;
        mode_t final;
    } cases[] = {
        // New outputs, as before.
        {std::nullopt, std::nullopt, 022, 0644},
        {std::nullopt, std::nullopt, 0, 0666},
        {std::nullopt, 0600, 022, 0600},
        {std::nullopt, 0640, 077, 0600},
        {std::nullopt, 0755, 022, 0644},
        {std::nullopt, 04755, 0, 0644},
        // Replaced outputs: special bits never carry over.
        {04755, std::nullopt, 022, 0755},
        {02755, std::nullopt, 022, 0755},
        {01777, std::nullopt, 0, 0777},
        {06777, 04777, 0, 0777},
        {04755, 0755, 022, 0755},
        // ... nor bits the input does not have.
        {0644, 0600, 022, 0600},
        {0600, 0644, 022, 0600},
        {0644, 0755, 022, 0644},
        {0755, 0644, 022, 0644},
        {0755, 0755, 022, 0755},
        // The umask is for new files only.
        {0604, std::nullopt, 077, 0604},
    };
    for (const TemporaryFile kind : bothKinds) {
        for (const auto& each : cases) {
            SCOPED_TRACE(nameOf(kind) + ": existing " + (each.existing ? octal(*each.existing) : "none")
                         + ", input " + (each.input ? octal(*each.input) : "none") + ", umask "
                         + octal(each.umask));
            const std::string out = each.existing ? fileWithMode("out", *each.existing) : path("out");
            if (!each.existing)
                fs::remove(out);
            const std::string in = fileWithMode("in", each.input.value_or(0644));
            {
                const UmaskScope umask(each.umask);
                SafeOutputFile output(out, kind);
                if (each.input) {
                    const FileSource input(in);
                    output.takeModeOf(input);
                }
                writeText(output, "new content");
                output.commit();
            }
            EXPECT_EQ(modeBits(out), octal(each.final));
        }
    }
}

}  // namespace
