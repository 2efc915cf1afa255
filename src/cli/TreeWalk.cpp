// The walk behind -r: folders opened relative to the one above without
// following links, listings sorted by bytes, the mirror's folders made on
// the way in, and --update's comparison of times.
#include "cli/TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/Messages.h"

namespace tandemvale::cli {

namespace {

constexpr std::string_view encryptedSuffix = ".aes";

bool endsWith(const std::string& name, std::string_view suffix)
{
    return name.size() >= suffix.size()
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every name of the open folder but "." and "..", in byte order, so that two
// runs take (and print) the files alike. The listing reads a descriptor of
// its own, leaving `folder` where it was.
std::optional<std::vector<std::string>> listing(int folder, int& error)
{
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = own < 0 ? nullptr : ::fdopendir(own);
    if (stream == nullptr) {
        error = errno;
        if (own >= 0)
            ::close(own);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    error = errno;
    ::closedir(stream);
    if (error != 0)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of the mirror, made private and given its source's bits while
// still empty; always its owner's to write, or its files could not be put
// in it. One that is there already is used as it is, but only if it is a
// folder: a link there could lead the outputs anywhere.
std::optional<std::string> mirrorFolder(const std::string& path, mode_t sourceMode, bool followLink)
{
    if (::mkdir(path.c_str(), S_IRWXU) == 0) {
        const int made = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool bitsSet = made >= 0 && ::fchmod(made, (sourceMode & 0777) | S_IRWXU) == 0;
        const int error = errno;
        if (made >= 0)
            ::close(made);
        if (!bitsSet)
            return messages::systemError(error);
        return std::nullopt;
    }
    if (errno != EEXIST)
        return messages::systemError(errno);
    struct stat there { };
    const int found = followLink ? ::stat(path.c_str(), &there) : ::lstat(path.c_str(), &there);
    if (found != 0 || !S_ISDIR(there.st_mode))
        return std::string(messages::mirrorNotAFolder);
    return std::nullopt;
}

std::optional<std::string> mirrorRoot(const std::string& path, mode_t sourceMode)
{
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    if (error)
        return messages::systemError(error.value());
    return mirrorFolder(path, sourceMode, true);
}

}  // namespace

TreeWalk::TreeWalk(const Options& options, std::string root)
    : options_(options)
    , root_(std::move(root))
{
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

TreeWalk::~TreeWalk()
{
    for (const Level& level : levels_)
        ::close(level.folder);
}

bool TreeWalk::takes(const std::string& name) const
{
    switch (rowOf(options_.mode).tree) {
    case TreeFiles::every:
        return !endsWith(name, encryptedSuffix);
    case TreeFiles::encrypted:
        return endsWith(name, encryptedSuffix);
    case TreeFiles::none:
        break;
    }
    return false;
}

// The one FILE the user named is followed if it is a link: it is theirs.
std::optional<TreeItem> TreeWalk::start()
{
    started_ = true;
    const int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return TreeItem{root_, std::nullopt, messages::systemError(errno)};
    std::string mirror;
    if (options_.output && rowOf(options_.mode).writes != Writes::nothing) {
        mirror = *options_.output;
        struct stat source { };
        ::fstat(folder, &source);
        if (auto problem = mirrorRoot(mirror, source.st_mode)) {
            ::close(folder);
            return TreeItem{mirror, std::nullopt, *problem};
        }
    }
    if (auto problem = enter(folder, root_, mirror))
        return TreeItem{root_, std::nullopt, *problem};
    return std::nullopt;
}

// Takes `folder` (closed on failure) as the level below the current one.
std::optional<std::string> TreeWalk::enter(int folder, std::string path, std::string mirror)
{
    int error = 0;
    std::optional<std::vector<std::string>> names = listing(folder, error);
    if (!names) {
        ::close(folder);
        return messages::systemError(error);
    }
    levels_.push_back({folder, std::move(path), std::move(mirror), std::move(*names), 0});
    return std::nullopt;
}

std::optional<TreeItem> TreeWalk::next()
{
    if (!started_)
        if (auto problem = start())
            return problem;
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next == level.names.size()) {
            ::close(level.folder);
            levels_.pop_back();
            continue;
        }
        const std::string name = level.names[level.next++];
        const std::string path = joined(level.path, name);
        struct stat entry { };
        if (::fstatat(level.folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone since the listing
            return TreeItem{path, std::nullopt, messages::systemError(errno)};
        }
        if (S_ISDIR(entry.st_mode)) {
            const int below =
                ::openat(level.folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below < 0)
                return TreeItem{path, std::nullopt, messages::systemError(errno)};
            std::string mirror = level.mirror.empty() ? std::string() : joined(level.mirror, name);
            if (!mirror.empty())
                if (auto problem = mirrorFolder(mirror, entry.st_mode, false)) {
                    ::close(below);
                    return TreeItem{mirror, std::nullopt, *problem};
                }
            if (auto problem = enter(below, path, std::move(mirror)))
                return TreeItem{path, std::nullopt, *problem};
            continue;
        }
        if (!S_ISREG(entry.st_mode) || !takes(name)) {
            ++passedOver_;
            continue;
        }
        if (auto item = fileItem(level, name, static_cast<std::uint64_t>(entry.st_size), entry.st_mtim))
            return item;
    }
    return std::nullopt;
}

// Whether another file of the same folder that the walk takes has `name`:
// -d of "a.aes.aes" would write over "a.aes", which the run reads.
bool TreeWalk::takenSibling(const Level& level, const std::string& name) const
{
    if (!takes(name) || !std::binary_search(level.names.begin(), level.names.end(), name))
        return false;
    struct stat sibling { };
    return ::fstatat(level.folder, name.c_str(), &sibling, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(sibling.st_mode);
}

bool TreeWalk::outputIsCurrent(const Job& job, const struct timespec& modified, bool& exists) const
{
    struct stat output { };
    exists = ::stat(job.output.c_str(), &output) == 0;
    if (!exists)
        return false;
    const struct timespec& written = output.st_mtim;
    return written.tv_sec > modified.tv_sec
           || (written.tv_sec == modified.tv_sec && written.tv_nsec >= modified.tv_nsec);
}

// The file's job as a named FILE's, its output moved to the mirror when
// there is one.
std::optional<TreeItem> TreeWalk::fileItem(const Level& level, const std::string& name, std::uint64_t length,
                                           const struct timespec& modified)
{
    const std::string path = joined(level.path, name);
    Options beside = options_;
    beside.output.reset();
    TreeItem item{path, std::nullopt, {}, length};
    try {
        Job job = jobFor(beside, path);
        if (job.writesFile()) {
            const std::string outputName = job.output.substr(path.size() - name.size());
            if (outputName.empty() || outputName.find('/') != std::string::npos)
                throw Refusal(messages::emptyOutputName);
            if (level.mirror.empty() && outputName != name && takenSibling(level, outputName))
                throw Refusal(messages::outputIsAnotherFile(job.output, joined(level.path, outputName)));
            if (!level.mirror.empty()) {
                job.output = joined(level.mirror, outputName);
                job.replacesInput = false;
            }
        }
        if (options_.update && job.writesFile()) {
            bool exists = false;
            if (outputIsCurrent(job, modified, exists)) {
                ++passedOver_;
                return std::nullopt;
            }
            // An output older than its source is what --update is there to replace.
            job.force = job.force || exists;
            job.keepsSourceTime = true;
        }
        item.job = std::move(job);
    } catch (const Refusal& refusal) {
        item.problem = refusal.what();
    }
    return item;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> foldersAbove(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path place = fs::weakly_canonical(fs::absolute(path, error), error);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> folders;
    for (;;) {
        struct stat status { };
        if (::stat(place.c_str(), &status) == 0)
            folders.emplace_back(status.st_dev, status.st_ino);
        if (place == place.parent_path() || place.empty())
            break;
        place = place.parent_path();
    }
    return folders;
}

void checkTreeRoot(const Options& options, const std::string& root)
{
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw Refusal(messages::systemError(errno));
    struct stat status { };
    ::fstat(folder, &status);
    ::close(folder);
    if (!options.output || rowOf(options.mode).writes == Writes::nothing)
        return;
    const auto above = foldersAbove(*options.output);
    const std::pair<std::uint64_t, std::uint64_t> tree(status.st_dev, status.st_ino);
    if (std::find(above.begin(), above.end(), tree) != above.end())
        throw Refusal(messages::outputInsideTree);
}

}  // namespace tandemvale::cli
