// How each mode runs on one FILE, once every FILE has been checked and the
// passwords are known: the functions the modes' table points to.
#pragma once

#include <string_view>

#include "Vendrillon/parallel.h"
#include "cli/Batch.h"
#include "cli/FileChecks.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// The run's passwords: the one files are opened with, and --rekey's new one.
struct Passwords {
    std::string_view current;
    std::string_view fresh;
};

// Each returns whether its output was salvaged from a damaged file; `threads`
// says how many threads encryption and decryption may spread a file over.

// -e: FILE (or standard input) to its .aes name or OUTPUT.
bool encryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
// -d: the plaintext of an authenticated file; to standard output only after
// the whole file checked.
bool decryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
// -d --salvage: whatever a damaged file still gives, said as damaged.
bool salvageFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
// -t: the whole file read and checked, nothing written.
bool testFile(const Job& job, const Passwords& passwords, ToolIo& io,
              const vendrillon::StreamOptions& threads);
// --info: the header's fields on standard output, no password.
bool describeFile(const Job& job, const Passwords& passwords, ToolIo& io,
                  const vendrillon::StreamOptions& threads);
// --rekey: the file under the new password, in place of FILE or to OUTPUT.
bool rekeyFile(const Job& job, const Passwords& passwords, ToolIo& io,
               const vendrillon::StreamOptions& threads);

// --rekey's checks before the password: those of every mode, and a file it
// cannot read or would write without its count.
void checkRekeyBeforeThePassword(const Job& job);

// A file this large keeps the pipeline's threads, as when it is alone: the
// cores it would leave idle otherwise outweigh the hand-overs. A smaller one
// is over before the pipeline gets going and runs on its worker's thread.
inline constexpr std::uint64_t pipelineWorth = 16 * vendrillon::pipelineChunkSize;

// One FILE in its mode, its failure reported to io.err under its name.
JobOutcome processReported(const Job& job, const Passwords& passwords, ToolIo& io,
                           const vendrillon::StreamOptions& threads);

// Standard output may be a full disk or a closed pipe: what the tool printed
// there counts only once it got out.
void requireWrittenOut(std::ostream& out);

}  // namespace tandemvale::cli
