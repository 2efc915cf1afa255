// The stream operations spread over threads, for callers that may use more
// than one core (the command-line tool). The window keeps to the operations
// of vendrillon.h on its one thread.
//
// Reading, the CBC chain, the HMAC and writing run as stages on their own
// threads, handing chunks to each other through small bounded queues: while
// chunk k+1 is encrypted, chunk k is authenticated and chunk k-1 written
// (decryption authenticates, decrypts and writes alike). The format's
// framing, the key derivation, the header and key block, the last block and
// the tags stay on the calling thread, in the very code the single-thread
// operations run, so everything but the timing is theirs:
// - the bytes written are the same for the same random draws, whatever the
//   chunk size or the number of threads;
// - the same CipherError messages for the same inputs, and IoError (or
//   whatever else a stream throws, rethrown as it was) from the streams;
// - memory stays at a few chunks, whatever the size of the input.
// A failure in any stage stops the others at their next chunk and the
// first failure is thrown on the calling thread once every stage has ended.
// The sink then holds an arbitrary part of the output; callers discard it
// as they do after the single-thread operations fail.
//
// The source and the sink are used from the stages' threads, one thread at
// a time each, never both at once with the caller: streams need no locking,
// but a source's or sink's side effects (a progress display) happen off the
// calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon {

// Larger than the window's 65536 bytes, for fewer hand-overs between
// threads; small enough that all chunks in flight stay in the caches.
inline constexpr std::size_t pipelineChunkSize = 256 * 1024;

struct StreamOptions {
    enum class Threads {
        automatic,  // the pipeline when the machine has two cores or more
        one,        // the calling thread only: the single-thread operations
        pipeline,   // the pipeline even on one core (for tests)
    };
    // How much the stages hand on at a time: a positive multiple of
    // AESBlockSize, checked (with the same messages) as the chunk size of the
    // single-thread operations. It never changes the bytes written. On one
    // thread at most bufferSize is used: larger buffers only cost memory.
    std::size_t chunkSize = pipelineChunkSize;
    Threads threads = Threads::automatic;
};

// encryptStream, encryptStreamV3, decryptStream and decryptAnyVersion of
// vendrillon.h, spread over threads. A stream of unknown length (a pipe) is
// read on the calling thread: its end is found only by reading ahead.
void encryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                           const StreamOptions& options = {});
void encryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                           const StreamOptions& options, RandomSource& random);
void encryptStreamV3Parallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                             std::uint32_t iterations, const StreamOptions& options = {});
void encryptStreamV3Parallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                             std::uint32_t iterations, const StreamOptions& options, RandomSource& random);
void decryptStreamParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::uint64_t inputLength,
                           const StreamOptions& options = {});
unsigned decryptAnyVersionParallel(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                   std::uint64_t inputLength, const StreamOptions& options = {});

}  // namespace vendrillon
