// Vendrillon: password-based encryption of byte streams and files in the
// AES Crypt file format, version 2.
//
// This is the package's public face: the four operations, their constants,
// the two error kinds and the stream interfaces they read and write through,
// and (parallel.h) the two stream operations spread over threads for callers
// with cores to spare. The key derivation stays inside the crypto module.
//
// Passwords are UTF-8 text (std::string_view). Their length is counted in
// Unicode code points; the key derivation encodes them as UTF-16LE. A
// password that is not well-formed UTF-8 (including encoded surrogates) is
// refused with a CipherError before anything is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Vendrillon/errors.h"
#include "Vendrillon/parallel.h"
#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon {

constexpr std::size_t AESBlockSize = 16;
constexpr std::size_t maxPassLen = 1024;
constexpr std::size_t bufferSize = 65536;
constexpr std::string_view version = "0.4.3";

// Encrypts everything `fIn` holds from its current position into `fOut`.
// `chunkSize` must be a positive multiple of AESBlockSize; it changes only how
// the streams are read and written, never the bytes written.
// Throws CipherError for a bad chunk size or password, IoError from the streams.
void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize);

// The same, with the three random draws (outer IV, data IV, data key) taken
// from `random` instead of the operating system; tests hand it fixed draws.
void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   RandomSource& random);

// Decrypts `inputLength` bytes of `fIn`, positioned at the encrypted file's
// first byte, into `fOut`. On a CipherError the sink may already hold
// unauthenticated plaintext: callers must discard it.
void decryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   std::uint64_t inputLength);

// Path-based forms. The output is written beside `outfile` and moved into
// place only on success, so an existing file there survives any failure.
// Throws CipherError or IoError with the messages the format's users expect.
void encryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize);
void decryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize);

}  // namespace vendrillon
