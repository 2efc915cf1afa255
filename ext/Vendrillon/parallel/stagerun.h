// Stages on threads of their own, handing chunks of a stream to each other
// through small queues. Internal to the engine: the pipeline builds its
// stages (read, the chain's steps, write) on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vendrillon::parallel {

// One piece of the stream on its way through the stages; each stage works on
// its bytes in place.
struct Chunk {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;  // the most it was ever given to hold: what must be wiped
    bool last = false;     // no chunk follows; set by the first stage
};

// What a stage does to each chunk. The first stage fills the chunk and marks
// the last one; the others pass on whatever it holds. The name is its
// thread's, for profilers and debuggers.
struct Stage {
    const char* name;
    std::function<void(Chunk&)> work;
};

// Runs `stages` on a thread each, chunks of `chunkSize` bytes going round
// from each stage to the next and from the last back to the first, until
// the last chunk has passed them all or one stage throws; then every thread
// has ended and the first failure is thrown here. `cancelInput` is called
// once on a failure, from the failing thread: the first stage may be
// waiting on its source rather than on a queue, and must be told to give up.
void runStages(std::vector<Stage> stages, std::size_t chunkSize, std::function<void()> cancelInput);

}  // namespace vendrillon::parallel
