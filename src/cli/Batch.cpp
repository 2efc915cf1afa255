// The batch's workers, its printer and its one progress line: files are
// taken in order, run on the workers' threads into buffers, and printed by
// the calling thread in FILE order (see Batch.h for why).
#include "cli/Batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/Messages.h"
#include "cli/ProgressAndInterrupts.h"
#include "cli/TerminalText.h"

namespace tandemvale::cli {

namespace {

// The cores this process may run on (a taskset or a container's limit
// counts), at least one.
unsigned coresAvailable()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    return std::max(1U, std::thread::hardware_concurrency());
}

// "950 bytes", "12.3 kB", "4.5 MB"...
std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    static constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// One line on standard error for the whole batch, rewritten in place;
// cleared while messages are printed and ended with the run.
class BatchProgressLine {
public:
    explicit BatchProgressLine(std::ostream& err)
        : err_(err)
    { }
    BatchProgressLine(const BatchProgressLine&) = delete;
    BatchProgressLine& operator=(const BatchProgressLine&) = delete;

    void show(const std::string& text)
    {
        if (text == shown_)
            return;
        err_ << '\r' << text;
        if (text.size() < shown_.size())
            err_ << std::string(shown_.size() - text.size(), ' ') << '\r' << text;
        err_ << std::flush;
        shown_ = text;
    }
    void clear()
    {
        if (shown_.empty())
            return;
        err_ << '\r' << std::string(shown_.size(), ' ') << '\r';
        shown_.clear();
    }
    void end()
    {
        if (!shown_.empty())
            err_ << '\n' << std::flush;
        shown_.clear();
    }

private:
    std::ostream& err_;
    std::string shown_;
};

// The terminal rule: a worker's out and err are buffers that hold a file's
// words until their turn, so neither is a terminal or a descriptor; the rest
// is the run's (a FILE '-' waits on standard input with the interrupt, as in
// a run of its own).
ToolSettings workerSettings(ToolSettings settings)
{
    settings.errIsTerminal = settings.outIsTerminal = false;
    settings.outDescriptor = -1;
    return settings;
}

// A file done, as its worker hands it to the printer.
struct Finished {
    std::string out;
    std::string err;
    JobOutcome outcome;
};

// A worker took a file (`done` false) or is through with it. `file` counts
// the files in the feed's order.
struct Event {
    std::size_t file;
    std::size_t worker;
    bool done;
    std::uint64_t bytesRead;
    BatchFile taken;  // when not done: its name and length, for the printer
};

// A file a worker is on, as the printer knows it.
struct InFlight {
    std::size_t worker;
    BatchFile file;
};

class Batch {
public:
    Batch(BatchFeed& feed, const BatchJob& job, ToolIo& io)
        : feed_(feed)
        , total_(feed.total())
        , job_(job)
        , io_(io)
        , workers_(
              std::min<std::size_t>(total_.value_or(std::numeric_limits<std::size_t>::max()),
                                    io.settings.filesAtOnce ? io.settings.filesAtOnce : coresAvailable()))
        , line_(io.err)
    { }

    // Should printing fail, the workers take no more files and are waited for.
    ~Batch()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            fed_ = true;
        }
        joinWorkers();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    RunResult run()
    {
        startWorkers();
        printAsFilesFinish();
        return result_;
    }

private:
    // How far a worker has read into the file it works on. The printer may
    // see a worker before the news that it took another file: it counts the
    // position only for the file it knows the worker by.
    struct Worker {
        std::thread thread;
        std::atomic<std::size_t> file{std::numeric_limits<std::size_t>::max()};
        std::atomic<std::uint64_t> position{0};
        BatchFile taken;  // the worker's own
    };

    // Started with the interrupting signals held, which the threads (and the
    // pipelines they start) inherit: a signal goes to the calling thread, and
    // a worker's commit sees it through the flag.
    void startWorkers()
    {
        pool_ = std::vector<Worker>(workers_);
        {
            const InterruptsHeld held;
            for (std::size_t index = 0; index < workers_; ++index) {
                try {
                    pool_[index].thread = std::thread([this, index] { work(index); });
                } catch (const std::system_error&) {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    --running_;  // fewer workers
                }
            }
        }
        bool noneStarted = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            noneStarted = std::none_of(pool_.begin(), pool_.end(),
                                       [](const Worker& worker) { return worker.thread.joinable(); });
            if (noneStarted)
                running_ = 1;
        }
        if (noneStarted)
            work(0);  // the files in turn, on the calling thread
    }

    void joinWorkers()
    {
        for (Worker& worker : pool_)
            if (worker.thread.joinable())
                worker.thread.join();
    }

    bool interrupted() const { return io_.settings.interruptedBy && *io_.settings.interruptedBy != 0; }

    void work(std::size_t worker)
    {
        while (const std::optional<std::size_t> file = take(worker)) {
            Finished finished = runOne(*file, pool_[worker].taken, pool_[worker]);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                finished_[*file] = std::move(finished);
                events_.push_back({*file, worker, true, pool_[worker].position.load(), {}});
            }
            changed_.notify_one();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        changed_.notify_one();
    }

    std::optional<std::size_t> take(std::size_t worker)
    {
        std::optional<std::size_t> file;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (fed_ || interrupted())
                return std::nullopt;
            std::optional<BatchFile> next = feed_.next();
            if (!next) {
                fed_ = true;
                return std::nullopt;
            }
            file = taken_++;
            pool_[worker].taken = *next;
            pool_[worker].position = 0;
            pool_[worker].file = *file;
            events_.push_back({*file, worker, false, 0, std::move(*next)});
        }
        changed_.notify_one();
        return file;
    }

    Finished runOne(std::size_t file, const BatchFile& taken, Worker& worker)
    {
        std::ostringstream out;
        std::ostringstream err;
        ToolIo io(out, err, io_.in, io_.prompt);
        io.settings = workerSettings(io_.settings);
        io.hooks = io_.hooks;
        io.readPosition = [&worker](std::uint64_t position) { worker.position.store(position); };
        const std::string& name = taken.name;
        if (io_.hooks.batchStep)
            io_.hooks.batchStep(name, false);
        Finished finished;
        try {
            finished.outcome = job_(file, io);
        } catch (const std::exception&) {
            // Only memory can run out here: the job reports everything else.
            err.str({});
            reportFileProblem(err, name, messages::notEnoughMemory);
            finished.outcome.succeeded = false;
        }
        finished.out = out.str();
        finished.err = err.str();
        if (io_.hooks.batchStep)
            io_.hooks.batchStep(name, true);
        return finished;
    }

    // The calling thread: takes the workers' news one at a time, prints each
    // file's messages once those before it are printed, and keeps the
    // progress line.
    void printAsFilesFinish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (io_.settings.errIsTerminal)
                changed_.wait_for(lock, std::chrono::milliseconds(200),
                                  [this] { return !events_.empty() || running_ == 0; });
            else
                changed_.wait(lock, [this] { return !events_.empty() || running_ == 0; });
            if (events_.empty() && running_ == 0)
                break;
            if (events_.empty()) {
                lock.unlock();
                showProgress();
                lock.lock();
                continue;
            }
            const Event event = events_.front();
            events_.pop_front();
            std::vector<Finished> printable;
            if (event.done)
                for (auto next = finished_.find(printed_); next != finished_.end();
                     next = finished_.find(++printed_)) {
                    printable.push_back(std::move(next->second));
                    finished_.erase(next);
                }
            lock.unlock();
            note(event);
            print(printable);
            showProgress();
            lock.lock();
        }
        lock.unlock();
        showProgress();
        line_.end();
        reportFilesNotStarted();
    }

    // An interrupt that came before the files after it were taken: the run
    // stopped there, and says so if no file in flight did.
    void reportFilesNotStarted()
    {
        std::optional<BatchFile> notStarted;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!fed_)
                notStarted = feed_.next();
        }
        if (!notStarted)
            return;
        result_.allSucceeded = false;
        if (!interruptReported_)
            reportFileProblem(io_.err, notStarted->name, messages::interrupted);
        interruptReported_ = true;
    }

    void note(const Event& event)
    {
        if (event.done) {
            inFlight_.erase(event.file);
            ++done_;
            bytesOfFilesDone_ += event.bytesRead;
        } else {
            inFlight_[event.file] = {event.worker, event.taken};
        }
    }

    void print(std::vector<Finished>& printable)
    {
        if (printable.empty())
            return;
        line_.clear();
        for (Finished& finished : printable) {
            result_.add(finished.outcome);
            // The run ends at an interrupt; the files it caught in flight
            // with the first say nothing more.
            if (finished.outcome.interrupted && interruptReported_)
                continue;
            interruptReported_ = interruptReported_ || finished.outcome.interrupted;
            io_.out << finished.out;
            io_.err << finished.err << std::flush;
        }
    }

    // "3 of 16 files, 1.2 MB", and "; NAME: 45%" while the one file in
    // flight larger than the threshold is read.
    void showProgress()
    {
        if (!io_.settings.errIsTerminal)
            return;
        std::uint64_t bytes = bytesOfFilesDone_;
        std::optional<BatchFile> large;
        std::size_t largeCount = 0;
        std::uint64_t largeRead = 0;
        for (const auto& [file, flight] : inFlight_) {
            const Worker& worker = pool_[flight.worker];
            const std::uint64_t position = worker.file.load() == file ? worker.position.load() : 0;
            bytes += position;
            if (flight.file.length > io_.settings.progressThreshold) {
                large = flight.file;
                largeRead = position;
                ++largeCount;
            }
        }
        // Never backwards, whatever a worker was caught in the middle of.
        bytes = std::max(bytes, bytesShown_);
        bytesShown_ = bytes;
        std::string text = std::to_string(done_) + (total_ ? " of " + std::to_string(*total_) : "")
                           + " files, " + sizeText(bytes);
        if (largeCount == 1) {
            text += "; " + escapedForTerminal(large->name) + ": "
                    + std::to_string(percentOf(largeRead, large->length)) + "%";
        } else if (!total_ && !inFlight_.empty()) {
            // A walk's files are not counted ahead: the latest one taken
            // shows how far it has gone.
            text += "; " + escapedForTerminal(inFlight_.rbegin()->second.file.name);
        }
        line_.show(text);
    }

    BatchFeed& feed_;  // under mutex_
    const std::optional<std::size_t> total_;
    const BatchJob& job_;
    ToolIo& io_;
    const std::size_t workers_;
    std::vector<Worker> pool_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    bool fed_ = false;  // the feed gave its last file, or no more are to be taken
    std::size_t taken_ = 0;
    std::size_t running_ = workers_;
    std::deque<Event> events_;
    std::map<std::size_t, Finished> finished_;  // done, not yet printed

    // The calling thread's own.
    std::size_t printed_ = 0;
    std::map<std::size_t, InFlight> inFlight_;
    std::size_t done_ = 0;
    std::uint64_t bytesOfFilesDone_ = 0;
    std::uint64_t bytesShown_ = 0;
    bool interruptReported_ = false;
    RunResult result_;
    BatchProgressLine line_;
};

}  // namespace

RunResult runBatch(BatchFeed& feed, const BatchJob& job, ToolIo& io)
{
    Batch batch(feed, job, io);
    return batch.run();
}

}  // namespace tandemvale::cli
