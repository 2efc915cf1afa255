// The walk of a folder that -r takes: one file at a time, in name order, so
// that the batch starts the first file before the walk is over and holds
// only the files in flight. What it keeps is one open folder and one sorted
// listing per level it is in, so its memory grows with the tree's depth (and
// the size of the largest folder's listing), not with its number of files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/FileChecks.h"
#include "cli/Options.h"

namespace tandemvale::cli {

// One step of the walk: a file to run, or a folder (or file) that is left
// out and why, reported in its place among the files' messages.
struct TreeItem {
    std::string name;  // as messages name it: the FILE's path, then the names below it
    std::optional<Job> job;
    std::string problem;       // when there is no job
    std::uint64_t length = 0;  // for the progress line
};

// The folders are opened one below the other without following any link, so
// a link to a folder (or a loop of them) is never entered and the walk never
// leaves the tree, whatever is renamed meanwhile; links to files, special
// files and the files the mode does not take are passed over and counted.
// With -o each folder's place in the mirror is made when the walk enters it.
class TreeWalk {
public:
    TreeWalk(const Options& options, std::string root);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // The next step, or nothing once the whole tree was walked.
    std::optional<TreeItem> next();
    // Files the walk left out because they are not for the mode, not regular
    // files, or (--update) already have an output at least as new.
    std::uint64_t passedOver() const noexcept { return passedOver_; }

private:
    struct Level {
        int folder = -1;  // open, read only, never a link
        std::string path;
        std::string mirror;  // its place in -o DIR; empty: outputs go beside
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    std::optional<TreeItem> start();
    std::optional<std::string> enter(int folder, std::string path, std::string mirror);
    std::optional<TreeItem> fileItem(const Level& level, const std::string& name, std::uint64_t length,
                                     const struct timespec& modified);
    bool takes(const std::string& name) const;
    bool takenSibling(const Level& level, const std::string& name) const;
    bool outputIsCurrent(const Job& job, const struct timespec& modified, bool& exists) const;

    Options options_;
    std::string root_;
    bool started_ = false;
    std::vector<Level> levels_;
    std::uint64_t passedOver_ = 0;
};

// Refusals of a folder FILE before any password: a mirror inside the tree.
void checkTreeRoot(const Options& options, const std::string& root);

// The folders (device and file number) from `path`'s own, or its nearest
// existing one, up to the file system's root, links resolved: what tells
// whether one file is below another however the two are spelled.
std::vector<std::pair<std::uint64_t, std::uint64_t>> foldersAbove(const std::string& path);

}  // namespace tandemvale::cli
