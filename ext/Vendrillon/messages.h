// The engine's user-facing texts. Callers show them as they are and tests
// compare them byte for byte, so each lives in exactly one place.
#pragma once

namespace vendrillon::messages {

// The encryptor's text ends with a full stop and the decryptor's does not;
// other AES Crypt front ends match on both, so neither is "fixed".
inline constexpr const char* encryptBufferSize = "Buffer size must be a multiple of AES block size.";
inline constexpr const char* decryptBufferSize = "Buffer size must be a multiple of AES block size";
// Both directions; the figure is crypto::maxChunkSize.
inline constexpr const char* bufferSizeTooLarge = "Buffer size must not exceed 256 MiB.";
inline constexpr const char* passwordTooLong = "Password is too long.";
inline constexpr const char* passwordNotUnicode = "Password is not valid Unicode text.";
inline constexpr const char* notAesCrypt = "File is corrupted or not an AES Crypt (or Vendrillon) file.";
inline constexpr const char* corrupted = "File is corrupted.";
inline constexpr const char* wrongVersion =
    "Vendrillon is only compatible with version 2 of the AES Crypt file format.";
inline constexpr const char* unknownVersion =
    "Vendrillon reads only versions 0 to 3 of the AES Crypt file format.";
inline constexpr const char* iterationsOutOfRange = "Iteration count must be between 1 and 5000000.";
inline constexpr const char* fileIterationsOutOfRange = "Iteration count out of range (file is corrupted).";
inline constexpr const char* badPadding = "Bad padding (file is corrupted).";
inline constexpr const char* wrongPassword = "Wrong password (or file is corrupted).";
inline constexpr const char* badHmac = "Bad HMAC (file is corrupted).";
// Follows "File \"<path>\" " for an input that is a pipe, a device or a socket.
inline constexpr const char* notRegularFile = "is not a regular file.";
inline constexpr const char* sameFile = "Input and output files are the same.";
inline constexpr const char* unableToWrite = "Unable to write output file.";

}  // namespace vendrillon::messages
