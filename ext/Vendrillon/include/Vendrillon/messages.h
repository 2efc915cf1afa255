// The engine's user-facing texts. Callers show them as they are and tests
// compare them byte for byte, so each lives in exactly one place. Public, so
// that a front end that refuses something before the engine would (the same
// file as input and output, a password too long) says it in the engine's
// words instead of a copy of them.
#pragma once

#include <string>
#include <system_error>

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
inline constexpr const char* sameFile = "Input and output files are the same.";
inline constexpr const char* unableToWrite = "Unable to write output file.";
inline constexpr const char* randomSourceFailed = "The system's random source failed.";
inline constexpr const char* noOutputNamed = "No output file was named.";

// The texts that name a path: `path` comes as the caller gave it, in quotes.
inline std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The system's reason as the end of a sentence (": Permission denied.").
inline std::string because(const std::error_code& code)
{
    return ": " + code.message() + ".";
}

// A pipe, a device or a socket where a regular file is needed; the file
// operations put "File " in front.
inline std::string notRegularFile(const std::string& path)
{
    return quoted(path) + " is not a regular file.";
}
inline std::string fileNotRegular(const std::string& path)
{
    return "File " + notRegularFile(path);
}
inline std::string fileNotFound(const std::string& path)
{
    return "File " + quoted(path) + " was not found.";
}
inline std::string unableToOpen(const std::string& path, const std::error_code& code)
{
    return "Unable to open " + quoted(path) + because(code);
}
inline std::string unableToReadInput(const std::error_code& code)
{
    return "Unable to read input" + because(code);
}
inline std::string unableToWriteOutput(const std::error_code& code)
{
    return "Unable to write output" + because(code);
}

// SafeOutputFile's.
inline std::string isFolderNotFile(const std::string& path)
{
    return quoted(path) + " is a folder, not a file.";
}
inline std::string isNotFolder(const std::string& folder)
{
    return quoted(folder) + " is not a folder.";
}
inline std::string folderUnreachable(const std::string& folder, const std::error_code& code)
{
    return "The folder " + quoted(folder) + " cannot be reached" + because(code);
}
inline std::string unableToNameTemporary(const std::error_code& code)
{
    return "Unable to name a temporary file" + because(code);
}
inline std::string unableToCreateIn(const std::string& folder, const std::error_code& code)
{
    return "Unable to create a file in the folder " + quoted(folder) + because(code);
}
inline std::string unableToSetPermissions(const std::string& path, const std::error_code& code)
{
    return "Unable to set the permissions of " + quoted(path) + because(code);
}
inline std::string outputAlreadyClosed(const std::string& path)
{
    return "The output file " + quoted(path) + " is already closed.";
}
inline std::string outputDiscarded(const std::string& path)
{
    return "The output file " + quoted(path) + " was discarded.";
}
inline std::string outputExists(const std::string& path)
{
    return quoted(path) + " already exists.";
}
// A link that another user could have put there to make this process write
// where only it may (the kernel's protected_symlinks rule).
inline std::string linkNotFollowed(const std::string& path)
{
    return quoted(path) + " is a link that another user made in a shared folder; it is not followed.";
}
inline std::string cannotAddWithoutReplacing(const std::string& path)
{
    return "Unable to save " + quoted(path)
           + ": its file system cannot add a file without the risk of replacing another of the same name.";
}
inline std::string unableToKeepOwner(const std::string& path, const std::error_code& code)
{
    return "Unable to replace " + quoted(path) + " and keep its owner and group" + because(code);
}
inline std::string unableToKeepAttributes(const std::string& path, const std::error_code& code)
{
    return "Unable to replace " + quoted(path) + " and keep its extended attributes" + because(code);
}
// The commit's two steps that can fail.
inline std::string unableToSave(const std::string& path, const std::error_code& code)
{
    return "Unable to save " + quoted(path) + because(code);
}
inline std::string unableToReplace(const std::string& path, const std::error_code& code)
{
    return "Unable to replace " + quoted(path) + because(code);
}

// OpenSSL failing: `what` names the algorithm or the step ("AES-256-CBC",
// "HMAC set-up").
inline std::string libraryFailed(const char* what)
{
    return std::string("The encryption library failed (") + what + ").";
}

}  // namespace vendrillon::messages
