// The chunk size both directions accept: the one test of it, so encryption
// and decryption cannot drift apart.
#pragma once

#include <cstddef>

namespace vendrillon::operations {

// The largest chunk the engine serves: 256 MiB. A run holds two buffers of
// about a chunk each (the read-ahead and the cipher's output, a block
// larger), so a run stays within a few hundred MiB. Far larger sizes buy
// nothing (the window and the tool use 64 KiB), would fail to allocate, and
// near the top of size_t the output buffer's size would wrap round to a few
// bytes that the cipher then writes past.
inline constexpr std::size_t maxChunkSize = std::size_t{256} << 20;

// Returns `chunkSize` when it is a positive multiple of the AES block size
// and at most maxChunkSize. Otherwise throws CipherError: with
// `notWholeBlocks` for zero or a size that is not whole blocks (each
// direction has its own text), with messages::bufferSizeTooLarge above the
// limit.
std::size_t checkedChunkSize(std::size_t chunkSize, const char* notWholeBlocks);

}  // namespace vendrillon::operations
