// Everything tandemvale-cli says, and the one place that prints it.
//
// How the tool speaks (keep new texts to it):
// - Standard output carries only what was asked for: the help, the version,
//   data written to "-o -". Every problem goes to standard error.
// - A problem with one FILE reads "FILE: text" and the run goes on with the
//   next FILE; a problem with the run as a whole reads "tandemvale-cli: text".
//   Misuse of the command line (exit status 2) adds the usage line and where
//   to read more.
// - A text is a sentence: a capital first letter and a full stop at the end.
//   It says what is wrong and, where that helps, what to do, after a
//   semicolon ("... already exists; use --force to replace it.").
// - Words the window shows too come from shared/FrontEndTexts.h, which both
//   front ends use, exclamation mark included, and the engine's messages
//   pass through unchanged: a person who uses both front ends meets the
//   same words for the same thing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Vendrillon/vendrillon.h"

#include "Vendrillon/messages.h"
#include "shared/FrontEndTexts.h"

namespace tandemvale::cli {

inline constexpr std::string_view programName = "tandemvale-cli";

namespace messages {

// Shared with the window, and the engine's own words where it says the same.
inline constexpr std::string_view passwordsDiffer = texts::passwordsDiffer;
inline constexpr std::string_view passwordEmpty = texts::passwordEmpty;
inline constexpr std::string_view passwordTooLong = vendrillon::messages::passwordTooLong;
inline constexpr std::string_view inputMissing = texts::inputMissing;
inline constexpr std::string_view inputIsFolder = texts::inputIsFolder;
inline constexpr std::string_view sameFile = vendrillon::messages::sameFile;

// The tool's own.
inline constexpr std::string_view noTerminal =
    "No terminal to ask the password on; give it with --password-file FILE ('-' reads standard input).";
inline constexpr std::string_view inputNotRegular = "Not a regular file.";
inline constexpr std::string_view emptyOutputName =
    "The output's name would be empty (the name has four characters or fewer); name it with -o OUTPUT.";
inline constexpr std::string_view interrupted = "Interrupted; nothing was written.";
// A stream cannot be taken back as a file can.
inline constexpr std::string_view interruptedStream =
    "Interrupted; what went to standard output is incomplete.";
// Decrypting to standard output reads a FILE twice; someone wrote to it in between.
inline constexpr std::string_view fileChangedWhileRead =
    "The file changed after it was checked; what went to standard output is incomplete.";
inline constexpr std::string_view ciphertextToTerminal =
    "Ciphertext is not written to a terminal; redirect standard output or name a file with -o OUTPUT.";
// `encoding` as the reader names it: "UTF-8", "UTF-16 (little-endian)"...
std::string passwordFileNotText(std::string_view encoding);
// A second line under the engine's refusal of a version byte above 3.
inline constexpr std::string_view newerVersionHint =
    "The file may be of a newer version of the format; open it with the program that wrote it.";

// -d --salvage wrote `output` ("-": standard output) from a damaged file.
std::string salvagedFromDamage(const vendrillon::SalvageReport& report, const std::string& output);
// --rekey --iterations without --format 3, for a file written as version 2.
std::string iterationsForVersion2(unsigned version);

// For one FILE ("FILE: ...") or, outside any FILE, for the run.
inline constexpr std::string_view notEnoughMemory = "Not enough memory.";
inline constexpr std::string_view cannotReadStandardInput = "Unable to read standard input.";
inline constexpr std::string_view cannotWriteStandardOutput = "Unable to write standard output.";
// `error` is an errno value, 0 when the system gave none.
std::string cannotReadPasswordFile(int error);
std::string outputExists(const std::string& output);
// Two FILEs of one run would write the same file, or one would write a file
// that another reads: the later FILE is refused.
std::string outputOfAnotherFile(const std::string& output, const std::string& other);
std::string outputIsAnotherFile(const std::string& output, const std::string& other);
std::string inputIsAnotherOutput(const std::string& other);
// --rekey in place of a file that `others` more names lead to.
std::string otherHardLinks(std::uint64_t others);
// An errno value as a sentence ("Permission denied.").
std::string systemError(int error);

// -r.
// The output folder would be walked while it is filled.
inline constexpr std::string_view outputInsideTree =
    "The output folder is inside the folder it mirrors; name a folder outside it.";
// A FILE that an earlier FILE's walk reaches too, or a tree that holds an earlier FILE.
std::string insideAnotherTree(const std::string& other);
std::string holdsAnotherFile(const std::string& other);
// The mirror has something else than a folder where the tree has one.
inline constexpr std::string_view mirrorNotAFolder = "Not a folder in the output; its files are not written.";
// Once the run is over: what it wrote (or checked), passed over and failed.
std::string treeSummary(std::uint64_t done, bool writes, std::uint64_t passedOver, std::uint64_t failed);

// Misuse.
inline constexpr std::string_view updateNeedsRecursive = "Option --update goes with -r only.";
inline constexpr std::string_view recursiveToStandardOutput =
    "Option -r writes files, not standard output; '-o -' does not go with it.";
// Both name every mode of the modes' table.
std::string severalModes();
std::string noMode();
inline constexpr std::string_view noFile = "No FILE given.";
inline constexpr std::string_view outputWithSeveralFiles = "Option -o is allowed with one FILE only.";
inline constexpr std::string_view emptyOutputOption = "Option -o needs a non-empty OUTPUT.";
inline constexpr std::string_view formatOnlyToEncrypt =
    "Option --format is for -e only; -d, -t and --info find the version in the file.";
inline constexpr std::string_view formatVersions = "Option --format takes 2 or 3.";
inline constexpr std::string_view iterationsNeedFormat3 = "Option --iterations goes with --format 3 only.";
inline constexpr std::string_view iterationsRange =
    "Option --iterations takes a whole number from 1 to 5,000,000.";
inline constexpr std::string_view standardInputTwice = "Standard input ('-') can be read only once.";
inline constexpr std::string_view standardInputForBoth =
    "Standard input can not give both the password and a FILE; use --password-file with a file.";
inline constexpr std::string_view standardInputNeedsOutput =
    "Reading standard input ('-') needs -o OUTPUT (-o - for standard output).";
inline constexpr std::string_view rekeyNeedsNamedFiles =
    "Option --rekey needs named files: it replaces its output only once the whole FILE has "
    "authenticated, which standard input and output ('-') can not wait for.";
inline constexpr std::string_view standardInputForBothPasswords =
    "Standard input can give only one of the two passwords; use a file for the other.";
std::string optionDoesNotApply(const std::string& option, const std::string& mode);
// -p and --password, which other AES Crypt tools take.
std::string passwordOnCommandLine(const std::string& option);
std::string optionTakesNoValue(const std::string& option);
std::string ambiguousOption(const std::string& typed, const std::vector<std::string>& candidates);
std::string optionNeedsValue(const std::string& option);
std::string optionTwice(const std::string& option);
std::string unknownOption(const std::string& option);

}  // namespace messages

void printHelp(std::ostream& out);
void printVersion(std::ostream& out);

// Names and texts that quote them are escaped for the terminal on the way.
// "tandemvale-cli: problem", the usage line and where to read more.
void reportMisuse(std::ostream& err, std::string_view problem);
// "tandemvale-cli: text", for the run as a whole.
void reportRunProblem(std::ostream& err, std::string_view text);
// "FILE: text", for one FILE (or the password file).
void reportFileProblem(std::ostream& err, const std::string& file, std::string_view text);

}  // namespace tandemvale::cli
