// The public operations of parallel.h: each call decides whether its body
// runs on the pipeline or on the calling thread, and hands over to the
// readers and writers with that choice.
#include <optional>
#include <thread>

#include "Vendrillon/messages.h"
#include "Vendrillon/parallel.h"
#include "Vendrillon/vendrillon.h"
#include "Vendrillon/parallel/pipeline.h"
#include "Vendrillon/operations/chunksize.h"
#include "Vendrillon/operations/through.h"

namespace vendrillon {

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
    std::optional<parallel::Pipeline> pipeline;
    const parallel::Pipeline* body() const noexcept { return pipeline ? &*pipeline : nullptr; }
};

// The chunk size is checked before the pipeline's pool is sized from it: a
// size near the top of size_t would wrap the pool's size, and one past the
// cap would ask for more memory than any run needs.
Plan planFor(const StreamOptions& options, const char* notWholeBlocks)
{
    operations::checkedChunkSize(options.chunkSize, notWholeBlocks);
    if (usesPipeline(options))
        return {options.chunkSize, parallel::Pipeline(options.chunkSize)};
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
    operations::encryptStreamThrough(fIn, fOut, passw, plan.chunkSize, random, plan.body());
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
    operations::encryptStreamV3Through(fIn, fOut, passw, plan.chunkSize, iterations, random, plan.body());
}

void decryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::uint64_t inputLength,
                           const StreamOptions& options)
{
    const Plan plan = planFor(options, messages::decryptBufferSize);
    operations::decryptStreamThrough(fIn, fOut, passw, plan.chunkSize, inputLength,
                                     operations::ReadVersions::onlyVersion2, plan.body());
}

unsigned decryptAnyVersionParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                   std::uint64_t inputLength, const StreamOptions& options)
{
    const Plan plan = planFor(options, messages::decryptBufferSize);
    return operations::decryptStreamThrough(fIn, fOut, passw, plan.chunkSize, inputLength,
                                            operations::ReadVersions::every, plan.body());
}

}  // namespace vendrillon
