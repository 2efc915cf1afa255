// The pipeline's steps and stages: a chain's cipher and MAC as steps of
// their own on OpenSSL's path (or the whole chain as one on the stitched
// kernel), between a stage that reads chunks and one that writes them, all
// handed to the stage runner.
#include "Vendrillon/parallel/pipeline.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/parallel/stagerun.h"

namespace vendrillon::parallel {
namespace {

using crypto::AesCbc;
using crypto::HmacSha256;
using crypto::MacChain;
using io::ReadAhead;

// What one stage does to each chunk, in place. Returns how many bytes of
// the chunk go on: a cipher keeps a partial last block back.
struct Step {
    const char* name;  // its thread's, for profilers and debuggers
    std::function<std::size_t(std::uint8_t* data, std::size_t size)> work;
};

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
std::vector<Stage> stagesAround(Stage first, const std::vector<Step>& steps, ByteSink& sink)
{
    std::vector<Stage> stages{std::move(first)};
    for (const Step& step : steps)
        stages.push_back(
            {step.name, [&step](Chunk& chunk) { chunk.size = step.work(chunk.data, chunk.size); }});
    stages.push_back({"vendrillon-sink", [&sink](Chunk& chunk) {
                          if (chunk.size > 0)
                              sink.write(chunk.data, chunk.size);
                      }});
    return stages;
}

// Chunks are whole blocks but for the last, so the chain carries nothing
// over between them and can work in place.
Step cbc(AesCbc& cipher)
{
    return {"vendrillon-cbc",
            [&cipher](std::uint8_t* data, std::size_t size) { return cipher.update(data, size, data); }};
}

Step hmac(HmacSha256& mac)
{
    return {"vendrillon-hmac", [&mac](std::uint8_t* data, std::size_t size) {
                mac.update(data, size);
                return size;
            }};
}

// Thread names hold 15 characters.
Step wholeChain(MacChain& chain, const char* name)
{
    return {name, [&chain](std::uint8_t* data, std::size_t size) { return chain.update(data, size, data); }};
}

// The steps of a chain, in its order: on the stitched kernel the chain
// itself, which does both on one core; on OpenSSL's path its cipher and its
// MAC, each on a thread of its own.
std::vector<Step> stepsOf(crypto::SealingChain& chain)
{
    if (chain.evpCipher() == nullptr)
        return {wholeChain(chain, "vendrillon-seal")};
    return {cbc(*chain.evpCipher()), hmac(*chain.evpMac())};
}

std::vector<Step> stepsOf(crypto::OpeningChain& chain)
{
    if (chain.evpCipher() == nullptr)
        return {wholeChain(chain, "vendrillon-open")};
    return {hmac(*chain.evpMac()), cbc(*chain.evpCipher())};
}

// Runs `steps` over everything `in` still holds and writes what comes out
// to `sink`.
void runToEnd(std::size_t chunkSize, ReadAhead& in, const std::vector<Step>& steps, ByteSink& sink)
{
    const auto readNext = [&in, chunkSize](Chunk& chunk) {
        fill(chunk, in, chunkSize);
        chunk.last = chunk.size < chunkSize;
    };
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, [&in] { in.cancel(); });
}

// The same over the next `length` bytes of `in`; if `in` ends first, what
// came still goes through before the CipherError.
void runLength(std::size_t chunkSize, ReadAhead& in, std::uint64_t length, const std::vector<Step>& steps,
               ByteSink& sink)
{
    if (length == 0)
        return;
    std::uint64_t left = length;
    bool endedEarly = false;
    const auto readNext = [&](Chunk& chunk) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkSize));
        fill(chunk, in, wanted);
        left -= chunk.size;
        endedEarly = chunk.size < wanted;
        chunk.last = left == 0 || endedEarly;
    };
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, [&in] { in.cancel(); });
    if (endedEarly)
        throw CipherError(CipherError::Kind::damaged, messages::corrupted);
}

}  // namespace

void Pipeline::encryptBody(ReadAhead& in, ByteSink& sink, crypto::SealingChain& chain) const
{
    runToEnd(chunkSize_, in, stepsOf(chain), sink);
}

void Pipeline::decryptBody(ReadAhead& in, std::uint64_t length, ByteSink& sink,
                           crypto::OpeningChain& chain) const
{
    runLength(chunkSize_, in, length, stepsOf(chain), sink);
}

}  // namespace vendrillon::parallel
