#include "Vendrillon/parallel/pipeline.h"

#include <algorithm>

#include "Vendrillon/errors.h"
#include "Vendrillon/messages.h"
#include "Vendrillon/parallel/stagerun.h"

namespace vendrillon {
namespace crypto {
namespace {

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
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, [&in] { in.cancel(); });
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
    runStages(stagesAround({"vendrillon-read", readNext}, steps, sink), chunkSize, [&in] { in.cancel(); });
    if (endedEarly)
        throw CipherError(CipherError::Kind::damaged, messages::corrupted);
}

}  // namespace crypto

}  // namespace vendrillon
