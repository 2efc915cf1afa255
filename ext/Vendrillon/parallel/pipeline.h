// The data part of a stream as stages on their own threads. Internal to the
// engine: the readers and writers of the format hand their body loop to it
// once the keys are set up, and keep the framing around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/io/readahead.h"
#include "Vendrillon/streams.h"

namespace vendrillon::parallel {

// The body of a stream as stages on threads of their own: one reads chunks,
// each step of the chain works on them in place, in order, and the last
// stage writes them. Every byte goes through every step and the sink in the
// stream's order, as in the single-thread loops; only the threads differ.
// The chain is the caller's and carries on afterwards: the caller pads,
// closes it and finishes the tag on its own thread.
//
// A reader or writer of any version hands its body over: the version 2
// bodies are encryptBody and decryptBody. The steps and the stage runner
// under them stay inside.
class Pipeline {
public:
    // `chunkSize`: a positive multiple of the AES block size.
    explicit Pipeline(std::size_t chunkSize)
        : chunkSize_(chunkSize)
    { }

    // How far the framing around the body should read ahead: the pipeline
    // reads its chunks straight into memory of its own, so a small buffer
    // for the header does (and spares touching a large one).
    std::size_t readAhead() const noexcept { return std::min<std::size_t>(chunkSize_, 64 * 1024); }

    // Encrypts and authenticates everything `in` still holds, leaving a
    // partial last block in `chain` for the caller to pad.
    void encryptBody(io::ReadAhead& in, ByteSink& sink, crypto::SealingChain& chain) const;

    // Authenticates, decrypts and writes the next `length` bytes of `in`. If
    // `in` ends first, what came still goes through before it throws
    // CipherError "File is corrupted.", as the block-by-block reader does.
    void decryptBody(io::ReadAhead& in, std::uint64_t length, ByteSink& sink,
                     crypto::OpeningChain& chain) const;

private:
    std::size_t chunkSize_;
};

}  // namespace vendrillon::parallel
