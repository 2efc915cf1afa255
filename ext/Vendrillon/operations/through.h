// The writers and the reader with their body on a pipeline or on the calling
// thread: what the public operations of parallel.h hand over to, once they
// have chosen between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon::parallel {
class Pipeline;
}

namespace vendrillon::operations {

// Which versions the reader takes: decryptStream's version 2 alone, or
// decryptAnyVersion's 0 to 3.
enum class ReadVersions { onlyVersion2, every };

// The writers and the reader with their body on `pipeline`, or on the
// calling thread when it is null. The reader takes `versions` and returns
// the version read; a stream of unknown length keeps its body on the
// calling thread.
void encryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                          RandomSource& random, const parallel::Pipeline* pipeline);
void encryptStreamV3Through(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                            std::uint32_t iterations, RandomSource& random,
                            const parallel::Pipeline* pipeline);
unsigned decryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                              std::uint64_t inputLength, ReadVersions versions,
                              const parallel::Pipeline* pipeline);

}  // namespace vendrillon::operations
