// The data part of a stream as stages on their own threads. Internal to the
// engine: the readers and writers of the format hand their body loop to it
// once the keys are set up, and keep the framing around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Vendrillon/io/readahead.h"
#include "Vendrillon/crypto/chains.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon::crypto {

// The body of a stream as stages on threads of their own: one reads chunks,
// each step works on them in place, in order, and the last stage writes
// them. Every byte goes through every step and the sink in the stream's
// order, as in the single-thread loops; only the threads differ. The objects
// the steps use are the caller's and carry on afterwards: the caller pads,
// closes the chain and finishes the tag on its own thread.
//
// A reader or writer of any version hands its body over with the steps its
// layout needs; the version 2 bodies are encryptBody and decryptBody.
class Pipeline {
public:
    // What one stage does to each chunk, in place. Returns how many bytes of
    // the chunk go on: a cipher keeps a partial last block back.
    struct Step {
        const char* name;  // its thread's, for profilers and debuggers
        std::function<std::size_t(std::uint8_t* data, std::size_t size)> work;
    };
    // Chunks are whole blocks but for the last, so the chain carries nothing
    // over between them and can work in place.
    static Step cbc(AesCbc& cipher);
    static Step hmac(HmacSha256& mac);

    // `chunkSize`: a positive multiple of the AES block size.
    explicit Pipeline(std::size_t chunkSize)
        : chunkSize_(chunkSize)
    { }

    // How far the framing around the body should read ahead: the pipeline
    // reads its chunks straight into memory of its own, so a small buffer
    // for the header does (and spares touching a large one).
    std::size_t readAhead() const noexcept { return std::min<std::size_t>(chunkSize_, 64 * 1024); }

    // Runs `steps` over everything `in` still holds and writes what comes
    // out to `sink`.
    void runToEnd(ReadAhead& in, const std::vector<Step>& steps, ByteSink& sink) const;

    // The same over the next `length` bytes of `in`. If `in` ends first,
    // what came still goes through before it throws CipherError "File is
    // corrupted.", as the block-by-block reader does.
    void runLength(ReadAhead& in, std::uint64_t length, const std::vector<Step>& steps, ByteSink& sink) const;

    // The steps of a chain, in its order: on the stitched kernel the chain
    // itself, which does both on one core; on OpenSSL's path its cipher and
    // its MAC, each on a thread of its own.
    static std::vector<Step> stepsOf(SealingChain& chain);
    static std::vector<Step> stepsOf(OpeningChain& chain);

    // Encrypts and authenticates everything `in` still holds, leaving a
    // partial last block in `chain` for the caller to pad.
    void encryptBody(ReadAhead& in, ByteSink& sink, SealingChain& chain) const
    {
        runToEnd(in, stepsOf(chain), sink);
    }

    // Authenticates, decrypts and writes the next `length` bytes of `in`.
    void decryptBody(ReadAhead& in, std::uint64_t length, ByteSink& sink, OpeningChain& chain) const
    {
        runLength(in, length, stepsOf(chain), sink);
    }

private:
    std::size_t chunkSize_;
};

// Which versions the reader takes: decryptStream's version 2 alone, or
// decryptAnyVersion's 0 to 3.
enum class ReadVersions { onlyVersion2, every };

// The writers and the reader with their body on `pipeline`, or on the
// calling thread when it is null. The reader takes `versions` and returns
// the version read; a stream of unknown length keeps its body on the
// calling thread.
void encryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                          RandomSource& random, const Pipeline* pipeline);
void encryptStreamV3Through(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                            std::uint32_t iterations, RandomSource& random, const Pipeline* pipeline);
unsigned decryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                              std::uint64_t inputLength, ReadVersions versions, const Pipeline* pipeline);

}  // namespace vendrillon::crypto
