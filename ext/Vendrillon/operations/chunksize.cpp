// The chunk-size rule of both directions, in one place.
#include "Vendrillon/operations/chunksize.h"

#include "Vendrillon/vendrillon.h"
#include "Vendrillon/messages.h"

namespace vendrillon::operations {

static_assert(maxChunkSize % AESBlockSize == 0, "the largest chunk is whole blocks");

std::size_t checkedChunkSize(std::size_t chunkSize, const char* notWholeBlocks)
{
    // A zero size would pass the multiple test and then never make progress.
    if (chunkSize == 0 || chunkSize % AESBlockSize != 0)
        throw CipherError(CipherError::Kind::badArgument, notWholeBlocks);
    if (chunkSize > maxChunkSize)
        throw CipherError(CipherError::Kind::badArgument, messages::bufferSizeTooLarge);
    return chunkSize;
}

}  // namespace vendrillon::operations
