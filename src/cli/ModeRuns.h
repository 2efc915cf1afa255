// How each mode runs on one FILE, once every FILE has been checked and the
// passwords are known: the functions the modes' table points to.
#pragma once

#include <string_view>

#include "Vendrillon/parallel.h"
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
bool encryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
bool decryptFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
bool salvageFile(const Job& job, const Passwords& passwords, ToolIo& io,
                 const vendrillon::StreamOptions& threads);
bool testFile(const Job& job, const Passwords& passwords, ToolIo& io,
              const vendrillon::StreamOptions& threads);
bool describeFile(const Job& job, const Passwords& passwords, ToolIo& io,
                  const vendrillon::StreamOptions& threads);
bool rekeyFile(const Job& job, const Passwords& passwords, ToolIo& io,
               const vendrillon::StreamOptions& threads);

// --rekey's checks before the password: those of every mode, and a file it
// cannot read or would write without its count.
void checkRekeyBeforeThePassword(const Job& job);

// Standard output may be a full disk or a closed pipe: what the tool printed
// there counts only once it got out.
void requireWrittenOut(std::ostream& out);

}  // namespace tandemvale::cli
