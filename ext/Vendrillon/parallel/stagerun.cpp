// The stage runner: a thread a stage, chunks going round them through
// queues, and a failure in any stage stopping them all. It knows nothing of
// what the stages do (the pipeline gives them their work); the chunks live
// in one block of memory, wiped as far as they were used.
#include "Vendrillon/parallel/stagerun.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>

#include <openssl/crypto.h>

namespace vendrillon::parallel {
namespace {

// The memory of all chunks of a run, in one block. Touching fresh pages
// costs a fault each, which on some virtual machines takes longer than
// encrypting them; a block aligned to huge pages, and advised to use them,
// takes a few faults instead of hundreds. Pages are touched only as chunks
// fill (a small input touches little), and only what the chunks held is
// wiped: it may be plaintext.
class ChunkMemory {
public:
    ChunkMemory(std::size_t chunkSize, std::size_t count)
        : size_(roundUp(chunkSize * count, hugePage))
        , block_(static_cast<std::uint8_t*>(std::aligned_alloc(hugePage, size_)))
        , chunks_(count)
    {
        if (!block_)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(block_.get(), size_, MADV_HUGEPAGE);  // only advice: small pages work as well
#endif
        for (std::size_t i = 0; i < count; ++i)
            chunks_[i].data = block_.get() + i * chunkSize;
    }
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;
    ~ChunkMemory()
    {
        for (const Chunk& chunk : chunks_)
            OPENSSL_cleanse(chunk.data, chunk.used);
    }

    std::vector<Chunk>& chunks() noexcept
    {
        return chunks_;
    }

private:
    static constexpr std::size_t hugePage = 2 * 1024 * 1024;
    static std::size_t roundUp(std::size_t n, std::size_t unit)
    {
        return (n + unit - 1) / unit * unit;
    }

    struct Free {
        void operator()(std::uint8_t* block) const noexcept { std::free(block); }
    };
    std::size_t size_;
    std::unique_ptr<std::uint8_t, Free> block_;
    std::vector<Chunk> chunks_;
};

// Chunks waiting for one stage. There are only ever as many chunks as the
// run made, so the queues need no bound of their own.
class ChunkQueue {
public:
    void push(Chunk* chunk)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            chunks_.push_back(chunk);
        }
        ready_.notify_one();
    }

    // The next chunk, or null once the run was stopped.
    Chunk* pop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stopped_ || !chunks_.empty(); });
        if (stopped_)
            return nullptr;
        Chunk* chunk = chunks_.front();
        chunks_.pop_front();
        return chunk;
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk*> chunks_;
    bool stopped_ = false;
};

void nameThisThread(const char* name) noexcept
{
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), name);
#else
    (void)name;
#endif
}

// Enough chunks that every stage has one to work on and the slowest stage
// finds the next one waiting.
constexpr std::size_t spareChunks = 2;

// Runs `stages` on a thread each until the last chunk has passed them all,
// or until one of them throws; then every thread has ended, and the first
// failure is thrown here. A stage waiting on a queue sees the stop at once;
// the first stage may be waiting on its source instead, which `cancelInput`
// tells to give up, so that a failing sink never waits on a stalled pipe.
class StageRun {
public:
    StageRun(std::vector<Stage> stages, std::size_t chunkSize, std::function<void()> cancelInput)
        : stages_(std::move(stages))
        , cancelInput_(std::move(cancelInput))
        , queues_(stages_.size())
        , memory_(chunkSize, stages_.size() + spareChunks)
    {
        // The last stage hands each chunk back to the first.
        for (Chunk& chunk : memory_.chunks())
            queues_.front().push(&chunk);
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;
    ~StageRun()
    {
        stopAll();
        joinAll();
    }

    void run()
    {
        try {
            for (std::size_t i = 0; i < stages_.size(); ++i)
                threads_.emplace_back([this, i] { runStage(i); });
        } catch (...) {
            // No thread for a stage: the ones started would wait for it forever.
            fail(std::current_exception());
        }
        joinAll();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void runStage(std::size_t index) noexcept
    {
        ChunkQueue& input = queues_[index];
        ChunkQueue& output = queues_[(index + 1) % queues_.size()];
        nameThisThread(stages_[index].name);
        try {
            while (Chunk* chunk = input.pop()) {
                stages_[index].work(*chunk);
                const bool last = chunk->last;
                output.push(chunk);
                if (last)
                    return;
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr failure) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock(failureMutex_);
            if (failure_)
                return;
            failure_ = std::move(failure);
        }
        stopAll();
        cancelInput_();
    }

    void stopAll() noexcept
    {
        for (ChunkQueue& queue : queues_)
            queue.stop();
    }

    void joinAll() noexcept
    {
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    std::vector<Stage> stages_;
    std::function<void()> cancelInput_;
    std::vector<ChunkQueue> queues_;  // queues_[i] feeds stages_[i]
    ChunkMemory memory_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace

void runStages(std::vector<Stage> stages, std::size_t chunkSize, std::function<void()> cancelInput)
{
    StageRun(std::move(stages), chunkSize, std::move(cancelInput)).run();
}

}  // namespace vendrillon::parallel
