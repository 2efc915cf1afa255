#include "Vendrillon/crypto/pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>

#include <openssl/crypto.h>

#include "Vendrillon/Vendrillon.h"
#include "Vendrillon/crypto/chunksize.h"
#include "Vendrillon/crypto/messages.h"
#include "Vendrillon/errors.h"
#include "Vendrillon/parallel.h"

namespace vendrillon {
namespace crypto {
namespace {

// One piece of the stream on its way through the stages; each stage works on
// its bytes in place.
struct Chunk {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;  // the most it was ever given to hold: what must be wiped
    bool last = false;     // no chunk follows; set by the first stage
};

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

// What a stage does to each chunk. The first stage fills the chunk and marks
// the last one; the others pass on whatever it holds. The name is its
// thread's, for profilers and debuggers.
struct Stage {
    const char* name;
    std::function<void(Chunk&)> work;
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

void runStages(std::vector<Stage> stages, std::size_t chunkSize, ReadAhead& in)
{
    StageRun(std::move(stages), chunkSize, [&in] { in.cancel(); }).run();
}

// Fills `chunk` with up to `wanted` bytes of `in`, and counts what must be
// wiped: a source that fails half-way may have left plaintext anywhere in
// the range it was given.
void fill(Chunk& chunk, ReadAhead& in, std::size_t wanted)
{
    try {
        chunk.size = in.read(chunk.data, wanted);
    } catch (...) {
        chunk.used = std::max(chunk.used, wanted);
        throw;
    }
    chunk.used = std::max(chunk.used, chunk.size);
}

// The stages around the steps: `first` fills each chunk, the sink takes them.
std::vector<Stage> stagesAround(Stage first, const std::vector<Pipeline::Step>& steps, ByteSink& sink)
{
    std::vector<Stage> stages{std::move(first)};
    for (const Pipeline::Step& step : steps)
        stages.push_back(
            {step.name, [&step](Chunk& chunk) { chunk.size = step.work(chunk.data, chunk.size); }});
    stages.push_back({"vendrillon-sink", [&sink](Chunk& chunk) {
                          if (chunk.size > 0)
                              sink.write(chunk.data, chunk.size);
                      }});
    return stages;
}

}  // namespace

Pipeline::Step Pipeline::cbc(AesCbc& cipher)
{
    return {"vendrillon-cbc",
            [&cipher](std::uint8_t* data, std::size_t size) { return cipher.update(data, size, data); }};
}

Pipeline::Step Pipeline::hmac(HmacSha256& mac)
{
    return {"vendrillon-hmac", [&mac](std::uint8_t* data, std::size_t size) {
                mac.update(data, size);
                return size;
            }};
}

namespace {

// Thread names hold 15 characters.
Pipeline::Step wholeChain(MacChain& chain, const char* name)
{
    return {name, [&chain](std::uint8_t* data, std::size_t size) { return chain.update(data, size, data); }};
}

}  // namespace

std::vector<Pipeline::Step> Pipeline::stepsOf(SealingChain& chain)
{
    if (chain.evpCipher() == nullptr)
        return {wholeChain(chain, "vendrillon-seal")};
    return {cbc(*chain.evpCipher()), hmac(*chain.evpMac())};
}

std::vector<Pipeline::Step> Pipeline::stepsOf(OpeningChain& chain)
{
    if (chain.evpCipher() == nullptr)
        return {wholeChain(chain, "vendrillon-open")};
    return {hmac(*chain.evpMac()), cbc(*chain.evpCipher())};
}

void Pipeline::runToEnd(ReadAhead& in, const std::vector<Step>& steps, ByteSink& sink) const
{
    const std::size_t chunkSize = chunkSize_;
    const auto readNext = [&in, chunkSize](Chunk& chunk) {
        fill(chunk, in, chunkSize);
        chunk.last = chunk.size < chunkSize;
    };
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, in);
}

void Pipeline::runLength(ReadAhead& in, std::uint64_t length, const std::vector<Step>& steps,
                         ByteSink& sink) const
{
    if (length == 0)
        return;
    const std::size_t chunkSize = chunkSize_;
    std::uint64_t left = length;
    bool endedEarly = false;
    const auto readNext = [&](Chunk& chunk) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkSize));
        fill(chunk, in, wanted);
        left -= chunk.size;
        endedEarly = chunk.size < wanted;
        chunk.last = left == 0 || endedEarly;
    };
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, in);
    if (endedEarly)
        throw CipherError(CipherError::Kind::damaged, messages::corrupted);
}

}  // namespace crypto

namespace {

bool usesPipeline(const StreamOptions& options)
{
    switch (options.threads) {
    case StreamOptions::Threads::one:
        return false;
    case StreamOptions::Threads::pipeline:
        return true;
    case StreamOptions::Threads::automatic:
        break;
    }
    // 0 when the machine cannot tell: then one thread is the safe guess.
    return std::thread::hardware_concurrency() > 1;
}

// How one call runs: on the pipeline, or on the calling thread.
struct Plan {
    std::size_t chunkSize;
    std::optional<crypto::Pipeline> pipeline;
    const crypto::Pipeline* body() const noexcept { return pipeline ? &*pipeline : nullptr; }
};

// The chunk size is checked before the pipeline's pool is sized from it: a
// size near the top of size_t would wrap the pool's size, and one past the
// cap would ask for more memory than any run needs.
Plan planFor(const StreamOptions& options, const char* notWholeBlocks)
{
    crypto::checkedChunkSize(options.chunkSize, notWholeBlocks);
    if (usesPipeline(options))
        return {options.chunkSize, crypto::Pipeline(options.chunkSize)};
    // On one thread the window's chunks do best: larger ones only cost
    // fresh pages to fault in.
    return {std::min(options.chunkSize, bufferSize), std::nullopt};
}

}  // namespace

void encryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                           const StreamOptions& options)
{
    encryptStreamParallel(fIn, fOut, passw, options, systemRandom());
}

void encryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                           const StreamOptions& options, RandomSource& random)
{
    const Plan plan = planFor(options, messages::encryptBufferSize);
    crypto::encryptStreamThrough(fIn, fOut, passw, plan.chunkSize, random, plan.body());
}

void encryptStreamV3Parallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                             std::uint32_t iterations, const StreamOptions& options)
{
    encryptStreamV3Parallel(fIn, fOut, passw, iterations, options, systemRandom());
}

void encryptStreamV3Parallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                             std::uint32_t iterations, const StreamOptions& options, RandomSource& random)
{
    const Plan plan = planFor(options, messages::encryptBufferSize);
    crypto::encryptStreamV3Through(fIn, fOut, passw, plan.chunkSize, iterations, random, plan.body());
}

void decryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::uint64_t inputLength,
                           const StreamOptions& options)
{
    const Plan plan = planFor(options, messages::decryptBufferSize);
    crypto::decryptStreamThrough(fIn, fOut, passw, plan.chunkSize, inputLength, false, plan.body());
}

unsigned decryptAnyVersionParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                   std::uint64_t inputLength, const StreamOptions& options)
{
    const Plan plan = planFor(options, messages::decryptBufferSize);
    return crypto::decryptStreamThrough(fIn, fOut, passw, plan.chunkSize, inputLength, true, plan.body());
}

}  // namespace vendrillon
