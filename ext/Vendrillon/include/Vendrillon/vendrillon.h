// Vendrillon: password-based encryption of byte streams and files in the
// AES Crypt file format. encryptStream writes version 2, encryptStreamV3
// version 3; decryptStream reads version 2 and decryptAnyVersion reads
// versions 0 to 3.
//
// This is the package's public face: the operations, their constants, the
// two error kinds and the stream interfaces they read and write through,
// and (parallel.h) the stream operations spread over threads for callers
// with cores to spare. The key derivations stay inside the crypto module.
//
// Passwords are UTF-8 text (std::string_view). Their length is counted in
// Unicode code points; versions 0 to 2 derive their key from the UTF-16LE
// form, version 3 from the UTF-8 bytes. A password that is not well-formed
// UTF-8 (including encoded surrogates) is refused with a CipherError before
// anything is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vendrillon/errors.h"
#include "Vendrillon/parallel.h"
#include "Vendrillon/random.h"
#include "Vendrillon/streams.h"

namespace vendrillon {

constexpr std::size_t AESBlockSize = 16;
constexpr std::size_t maxPassLen = 1024;
constexpr std::size_t bufferSize = 65536;
constexpr std::string_view version = "0.4.3";

// The input length of a stream whose length is not known beforehand (a pipe):
// the readers then find the end of the ciphertext by holding back the bytes
// that must follow it, with memory that stays bounded.
constexpr std::uint64_t unknownLength = std::numeric_limits<std::uint64_t>::max();

// Version 3's PBKDF2 iteration counts: what encryptStreamV3 is usually given,
// and the range that the writer and the readers accept.
constexpr std::uint32_t defaultIterations = 300000;
constexpr std::uint32_t minIterations = 1;
constexpr std::uint32_t maxIterations = 5000000;

// One extension of a file's header: the identifier is the content up to its
// first zero byte, the value what follows it. A content without a zero byte
// is all identifier (hasSeparator false). No meaning is given to either;
// they are raw bytes and may hold anything.
//
// A header may hold any number of extensions of up to 65,535 bytes each, so
// inspectHeader keeps only the start of each part, and of the extensions
// only the first few, and counts the rest: what it returns stays small
// whatever the file holds.
constexpr std::size_t keptExtensionBytes = 256;  // of each identifier and each value
constexpr std::size_t keptExtensions = 64;
struct Extension {
    std::vector<std::uint8_t> identifier;  // its first keptExtensionBytes at most
    std::vector<std::uint8_t> value;       // the same
    bool hasSeparator = true;
    // The whole lengths, kept or not.
    std::size_t identifierLength = 0;
    std::size_t valueLength = 0;
    // The value holds bytes and all of them are zero: the room a writer
    // leaves for later extensions, which may be far longer than what is kept.
    bool valueAllZero = false;
};

// Encrypts everything `fIn` holds from its current position into `fOut`.
// `chunkSize` must be a positive multiple of AESBlockSize, at most 256 MiB; it
// changes only how the streams are read and written, never the bytes written.
// Throws CipherError for a bad chunk size or password, IoError from the streams.
void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize);

// The same, with the three random draws (outer IV, data IV, data key) taken
// from `random` instead of the operating system; tests hand it fixed draws.
void encryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   RandomSource& random);

// Decrypts `inputLength` bytes of `fIn`, positioned at the encrypted file's
// first byte, into `fOut`; version 2 only (any other version byte is refused
// with the message that says so). `inputLength` may be unknownLength, as for
// decryptAnyVersion. On a CipherError the sink may already hold
// unauthenticated plaintext: callers must discard it.
void decryptStream(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                   std::uint64_t inputLength);

// Decrypts a file of any version from 0 to 3 and returns the version read.
// `inputLength` is the number of bytes the file holds, or unknownLength for
// a stream read to its end. The outcome is the same either way. As with
// decryptStream, a CipherError may leave unauthenticated plaintext in the
// sink: callers must discard it. A version 0 file has no key block, so there
// a wrong password shows only at the data HMAC, with the wrong-password
// message; a version 3 file's last block is written only once the data HMAC
// and the padding have been checked.
unsigned decryptAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                           std::uint64_t inputLength);

// Checks a file of any version as decryptAnyVersion reads it (the password,
// both HMACs and, for version 3, the padding) and returns its version,
// producing no plaintext anywhere: the data is authenticated, not decrypted,
// but for the last block. Throws what decryptAnyVersion throws.
unsigned verifyAnyVersion(ByteSource& fIn, std::string_view passw, std::size_t chunkSize,
                          std::uint64_t inputLength);

// What salvageAnyVersion found wrong with a file. Nothing wrong (intact())
// means the file authenticated as decryptAnyVersion would have it, and the
// output is what decryptAnyVersion writes.
struct SalvageReport {
    // What is left of the data HMAC (and, in versions 1 and 2, of the
    // final-size byte before it).
    enum class Trailer {
        whole,
        cutShort,  // partly there, and what is there matches the ciphertext
        missing,   // the file ends where no trailer can be found
    };
    unsigned version = 0;
    // Versions 1 to 3: the key-block HMAC passed, so the password is right.
    // Version 0 has no such check: a wrong password there reads as a data
    // HMAC mismatch and gives garbage throughout.
    bool passwordProven = false;
    bool dataHmacMismatch = false;
    // The file is no whole file of its version: it ends after this many bytes.
    std::optional<std::uint64_t> cutAt;
    Trailer trailer = Trailer::whole;
    // Version 3: the last block's padding does not read; the block was
    // written whole.
    bool paddingUnreadable = false;
    std::uint64_t plaintextWritten = 0;
    // Where the trailer is missing: how many of the last bytes written may
    // be no plaintext. A file cut inside its trailer and also damaged looks
    // like one cut inside its ciphertext (what is left of the HMAC matches
    // neither), so its last block's padding and the whole blocks of trailer
    // that are left may have been written as if they were ciphertext.
    std::uint64_t unsureAtEnd = 0;

    bool intact() const
    {
        return !dataHmacMismatch && !cutAt && trailer == Trailer::whole && !paddingUnreadable;
    }
};

// Writes what a damaged or cut file of any version still gives, and says
// what was wrong. In CBC a damaged ciphertext block spoils its own plaintext
// block and one bit pattern in the next; every other byte comes out right.
// A file cut short gives every whole block it still holds; where the cut
// left part of the trailer, that part finds the end of the ciphertext (and
// the last block is cut as the file says), else of the last whole block the
// bytes that read as padding are left out, so the output is a prefix of the
// plaintext but for damaged blocks. Reads to the end of the input in flat
// memory; `inputLength` may be unknownLength (a pipe).
//
// The output is unauthenticated unless the report says intact(). Throws
// CipherError, with nothing written, where nothing can be salvaged: a wrong
// password (versions 1 to 3), a damaged header or key block, an input that
// is not an AES Crypt file; IoError from the streams.
SalvageReport salvageAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view passw,
                                std::size_t chunkSize, std::uint64_t inputLength);

// What reencryptAnyVersion writes: version 2, or 3 with its iteration count.
struct Reencryption {
    unsigned version = 2;
    std::uint32_t iterations = defaultIterations;  // version 3 only
};

// Decrypts a file of any version with `oldPassword` and encrypts its
// plaintext again with `newPassword` into `target`'s version, as one stream
// in memory: the decryption runs on a thread of its own and hands its
// plaintext to the encryption through a small bounded buffer, so no
// plaintext reaches any file and memory stays flat. The encryption ends only
// once the decryption has authenticated the whole input; on any failure
// (wrong password, damage, a stream's error, whichever side it comes from)
// the first one is thrown and `fOut` holds an arbitrary part of the output,
// which callers discard. `fIn` is read on the other thread. Returns the
// version read.
unsigned reencryptAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view oldPassword,
                             std::string_view newPassword, const Reencryption& target,
                             std::uint64_t inputLength);

// What a file's header tells without a password.
struct FileInfo {
    unsigned version = 0;
    // The first keptExtensions of the file's extensions, in its order, and
    // how many it holds in all; none in versions 0 and 1.
    std::vector<Extension> extensions;
    std::uint64_t extensionCount = 0;
    std::optional<std::uint32_t> iterations;  // version 3's PBKDF2 count
    // Only when the input's length is known. The plaintext size needs the
    // final-size byte, which versions 1 and 2 keep at the end of the file
    // (inspectHeader reads it there, passing over the ciphertext without
    // reading it where the source allows); version 3 keeps it inside the
    // encrypted padding, so it has none.
    std::optional<std::uint64_t> ciphertextSize;
    std::optional<std::uint64_t> plaintextSize;
};

// Reads the header of a file of any version, and stops before any key
// derivation. `inputLength` may be unknownLength. Throws CipherError with
// the readers' messages for a file that is not an AES Crypt file, is of
// another version, is cut short, or whose length leaves no whole blocks of
// ciphertext.
FileInfo inspectHeader(ByteSource& fIn, std::uint64_t inputLength);

// Encrypts into version 3 with `iterations` rounds of PBKDF2-HMAC-SHA512 (from
// minIterations to maxIterations, else a CipherError before anything is read
// or written). Otherwise as encryptStream, the random draws included.
void encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                     std::uint32_t iterations);
void encryptStreamV3(ByteSource& fIn, ByteSink& fOut, std::string_view passw, std::size_t chunkSize,
                     std::uint32_t iterations, RandomSource& random);

// Path-based forms. The output is written beside `outfile` and moved into
// place only on success, so an existing file there survives any failure.
// Throws CipherError or IoError with the messages the format's users expect.
void encryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize);
void decryptFile(const std::string& infile, const std::string& outfile, std::string_view passw,
                 std::size_t chunkSize);

// Which code encrypts and authenticates the data on this machine: "stitched
// AES-NI+SHA-NI" where the build has that kernel and the CPU its
// instructions, otherwise "OpenSSL EVP".
std::string_view cipherPath();

}  // namespace vendrillon
