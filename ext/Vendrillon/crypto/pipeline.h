// The data part of a stream as stages on their own threads. Internal to the
// engine: the readers and writers of the format hand their body loop to it
// once the keys are set up, and keep the framing around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Vendrillon/crypto/ReadAhead.h"
#include "Vendrillon/crypto/openssl.h"
#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon::crypto {

// Every byte of a body goes through the CBC chain, the HMAC and the sink in
// the stream's order, as in the single-thread loops; only the threads differ.
// The cipher and the HMAC are the caller's, and carry on afterwards: the
// caller pads, closes the chain and finishes the tag on its own thread.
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

    // Encrypts everything `in` still holds, leaving a partial last block in
    // `cipher` for the caller to pad; the ciphertext goes to `mac` and `sink`.
    void encryptBody(ReadAhead& in, ByteSink& sink, AesCbc& cipher, HmacSha256& mac) const;

    // Authenticates, decrypts and writes the next `length` bytes of `in`.
    // If `in` ends first, what came is still written before it throws
    // CipherError "File is corrupted.", as the block-by-block reader does.
    void decryptBody(ReadAhead& in, std::uint64_t length, ByteSink& sink, AesCbc& cipher,
                     HmacSha256& mac) const;

private:
    std::size_t chunkSize_;
};

// The stream operations with their body on `pipeline`, or on the calling
// thread when it is null.
void encryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                          RandomSource& random, const Pipeline* pipeline);
void decryptStreamThrough(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                          std::uint64_t inputLength, const Pipeline* pipeline);

}  // namespace vendrillon::crypto
