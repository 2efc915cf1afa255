// The -r run: each FILE checked as in any run, folders walked as the batch
// asks for files, so that nothing but the files in flight is held, and the
// summary line once all is done.
#include "cli/TreeRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "cli/Messages.h"
#include "cli/TreeWalk.h"

namespace tandemvale::cli {

namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// A FILE accepted so far, for telling whether a later one is inside it.
struct Placed {
    std::string name;
    std::vector<Identity> above;  // its own identity first
    bool isTree;
};

bool contains(const std::vector<Identity>& identities, const Identity& identity)
{
    return std::find(identities.begin(), identities.end(), identity) != identities.end();
}

// Two FILEs that are one tree and a file (or tree) below it would run the
// same files twice, at once: the later one is refused.
void refuseOverlap(const std::vector<Placed>& placed, const Placed& candidate)
{
    for (const Placed& earlier : placed) {
        if (earlier.isTree && !earlier.above.empty() && contains(candidate.above, earlier.above.front()))
            throw Refusal(messages::insideAnotherTree(earlier.name));
        if (candidate.isTree && !candidate.above.empty() && contains(earlier.above, candidate.above.front()))
            throw Refusal(messages::holdsAnotherFile(earlier.name));
    }
}

bool isFolder(const std::string& input)
{
    struct stat status { };
    return input != standardStream && ::stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// --update for a named FILE: as for the files of a tree.
bool upToDate(Job& job)
{
    struct stat input { };
    struct stat output { };
    if (!job.writesFile() || job.readsStandardInput() || ::stat(job.input.c_str(), &input) != 0
        || ::stat(job.output.c_str(), &output) != 0)
        return false;
    const bool current =
        output.st_mtim.tv_sec > input.st_mtim.tv_sec
        || (output.st_mtim.tv_sec == input.st_mtim.tv_sec && output.st_mtim.tv_nsec >= input.st_mtim.tv_nsec);
    job.force = true;
    return current;
}

std::uint64_t lengthOf(const std::string& file)
{
    struct stat status { };
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The entries one file at a time, walking each folder as the batch asks.
// The batch calls next() from one worker at a time; a worker takes its
// file's item by number, while another may be calling next().
class TreeFeed : public BatchFeed {
public:
    TreeFeed(const Options& options, const std::vector<RunEntry>& entries, const ToolSettings& settings)
        : options_(options)
        , entries_(entries)
        , settings_(settings)
    { }

    std::optional<BatchFile> next() override
    {
        // After an interrupt the batch asks only whether anything was left,
        // to say so: the walk makes no more mirror folders.
        if (settings_.interruptedBy && *settings_.interruptedBy != 0) {
            if (entry_ == entries_.size())
                return std::nullopt;
            const RunEntry& entry = entries_[entry_];
            return BatchFile{entry.job ? entry.job->input : entry.folder, 0};
        }
        while (entry_ < entries_.size()) {
            const RunEntry& entry = entries_[entry_];
            if (entry.job) {
                ++entry_;
                return hand({entry.job->input, entry.job, {}, lengthOf(entry.job->input)});
            }
            if (!walk_)
                walk_.emplace(options_, entry.folder);
            if (std::optional<TreeItem> item = walk_->next())
                return hand(std::move(*item));
            passedOver_ += walk_->passedOver();
            walk_.reset();
            ++entry_;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> total() const override { return std::nullopt; }

    TreeItem take(std::size_t index)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = items_.find(index);
        TreeItem item = std::move(found->second);
        items_.erase(found);
        return item;
    }
    std::uint64_t passedOver() const { return passedOver_ + (walk_ ? walk_->passedOver() : 0); }

private:
    BatchFile hand(TreeItem item)
    {
        BatchFile file{item.name, item.length};
        const std::lock_guard<std::mutex> lock(mutex_);
        items_.emplace(handed_++, std::move(item));
        return file;
    }

    const Options& options_;
    const std::vector<RunEntry>& entries_;
    const ToolSettings& settings_;
    std::size_t entry_ = 0;
    std::optional<TreeWalk> walk_;
    std::uint64_t passedOver_ = 0;
    std::size_t handed_ = 0;
    std::mutex mutex_;
    std::map<std::size_t, TreeItem> items_;  // handed out, not yet taken by a worker
};

}  // namespace

AcceptedEntries acceptedEntries(const Options& options, ToolIo& io)
{
    AcceptedEntries accepted;
    RunFiles files;
    std::vector<Placed> placed;
    for (const std::string& input : options.files) {
        try {
            Placed candidate{input, {}, isFolder(input)};
            if (input != standardStream)
                candidate.above = foldersAbove(input);
            refuseOverlap(placed, candidate);
            if (candidate.isTree) {
                checkTreeRoot(options, input);
                accepted.entries.push_back({std::nullopt, input});
            } else {
                Job job = jobFor(options, input);
                if (options.update && upToDate(job)) {
                    ++accepted.passedOver;
                    continue;
                }
                job.keepsSourceTime = options.update;
                rowOf(job.mode).checkFirst(job);
                files.claim(job);
                accepted.entries.push_back({std::move(job), {}});
            }
            placed.push_back(std::move(candidate));
        } catch (const std::exception& refusal) {
            reportFileProblem(io.err, input, refusal.what());
            ++accepted.refused;
        }
    }
    return accepted;
}

int processEntries(const Options& options, AcceptedEntries& accepted, const Passwords& passwords, ToolIo& io)
{
    TreeFeed feed(options, accepted.entries, io.settings);
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> failed{0};
    RunResult result;
    if (!accepted.entries.empty())
        result = runBatch(
            feed,
            [&feed, &passwords, &done, &failed](std::size_t index, ToolIo& jobIo) {
                TreeItem item = feed.take(index);
                JobOutcome outcome;
                if (item.job) {
                    vendrillon::StreamOptions threads;
                    if (item.length <= pipelineWorth)
                        threads.threads = vendrillon::StreamOptions::Threads::one;
                    outcome = processReported(*item.job, passwords, jobIo, threads);
                } else {
                    reportFileProblem(jobIo.err, item.name, item.problem);
                    outcome.succeeded = false;
                }
                ++(outcome.succeeded ? done : failed);
                return outcome;
            },
            io);
    const bool writes = rowOf(options.mode).writes != Writes::nothing;
    reportRunProblem(io.err, messages::treeSummary(done, writes, accepted.passedOver + feed.passedOver(),
                                                   failed + accepted.refused));
    if (!result.allSucceeded || accepted.refused != 0)
        return 1;
    return result.anySalvagedFromDamage ? 3 : 0;
}

}  // namespace tandemvale::cli
