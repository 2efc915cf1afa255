// The texts that are made rather than fixed (the usage lines and the mode
// texts from the modes' table, a salvage report, a system error), the help,
// and the functions through which every message is printed.
#include "cli/Messages.h"

#include <system_error>

#include "cli/Modes.h"
#include "cli/TerminalText.h"
#include "version.h"

namespace tandemvale::cli {

namespace {

// One line or more per mode, from the modes' table. The first line stays as
// it has always been: scripts and tests look for it.
std::string usageLines()
{
    // The program name with its trailing space, "tandemvale-cli " (15 characters), and `under`, 7
    // + 15 = 22 spaces. A '\n' inside one usage entry is followed by those 22 spaces, so the next
    // part starts under the first character after "Usage: tandemvale-cli ".
    const std::string program = std::string(programName) + " ";
    const std::string under(std::string_view("       ").size() + program.size(), ' ');
    std::string text;
    // Only the very first entry of the whole table gets "Usage: ". Every later one gets seven
    // spaces, as wide as "Usage: ", so the program names stand in one column whichever row they
    // come from.
    for (const ModeRow& row : modeTable())
        for (const char* line : row.usage) {
            text += (text.empty() ? "Usage: " : "       ") + program;
            // Copied character by character so that each embedded newline can be widened into a
            // newline plus the indent. The entry itself is written as one string with '\n' where
            // it wraps.
            for (const char* c = line; *c != '\0'; ++c)
                text += *c == '\n' ? "\n" + under : std::string(1, *c);
            // Each entry ends its own line, so the text ends in '\n' whenever the table has any
            // usage line at all. An empty table gives an empty string, with no "Usage:" line.
            text += '\n';
        }
    return text;
}

// The modes chosen by an option of their own: "-e", "--info"...
std::vector<const ModeRow*> ownModes()
{
    // The rows without `refinedBy` are those an option picks by itself. The result keeps the
    // table's order, which severalModes and noMode then follow when they list the options.
    std::vector<const ModeRow*> rows;
    for (const ModeRow& row : modeTable())
        if (row.refinedBy == noOption)
            rows.push_back(&row);
    return rows;
}

// "a, b, c and d", with `last` before the last one.
std::string listed(const std::vector<std::string>& items, const char* last)
{
    // The separator goes before each item but the first, and `last` goes before the final one. For
    // example, {"-e", "-d", "--info"} with " and " gives "-e, -d and --info". One item comes out
    // bare, and no items give "".
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
}

// Printed after the usage lines by printHelp. It describes behaviour carried out elsewhere (the
// --info layout, the 200-byte cut, the 64 kept extensions, the exit statuses), so a change there
// needs the same change here.
const char* const helpText =
    "Encrypts, decrypts and tests files in the AES Crypt format. Reads versions 0 to 3;\n"
    "writes version 2, or version 3 with --format 3.\n"
    "\n"
    "  -e                    encrypt each FILE to FILE.aes\n"
    "  -d                    decrypt each FILE to FILE less its last four characters\n"
    "  -t                    test each FILE: read it whole and check the password and\n"
    "                        its integrity, writing nothing; exit status 0 means it opens\n"
    "  --info                show each FILE's format version, extensions, key derivation\n"
    "                        and sizes, without asking a password (see below)\n"
    "  --rekey               encrypt each FILE again with a new password, in memory\n"
    "                        (no plaintext on disk); FILE is replaced only once all of\n"
    "                        it authenticated, keeping its owner and group, permission\n"
    "                        bits and extended attributes (see below)\n"
    "  --salvage             with -d: write what a damaged or cut FILE still gives, to\n"
    "                        FILE less its last four characters plus \".salvaged\" (see below)\n"
    "  -o OUTPUT             write to OUTPUT instead (one FILE only); '-o -' writes to\n"
    "                        standard output, never ciphertext to a terminal\n"
    "  --password-file FILE  take the password from the first line of FILE\n"
    "                        ('-' reads standard input); otherwise it is asked\n"
    "                        on the terminal. UTF-8, or UTF-16 after a byte-order\n"
    "                        mark; the password ends at the first CR, LF or NUL\n"
    "  --new-password-file FILE  --rekey's new password, as --password-file; otherwise\n"
    "                        it is asked twice on the terminal\n"
    "  --force               replace an existing output (only when the run succeeds);\n"
    "                        with --rekey, also a FILE that has other hard links\n"
    "  --format 2|3          the format version -e writes; 2 is the default. With\n"
    "                        --rekey: the file's own (2 for versions 0 and 1)\n"
    "  --iterations N        key derivation rounds for --format 3, from 1 to 5,000,000;\n"
    "                        300,000 when not given (--rekey keeps a version 3 file's)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "\n"
    "Options take their value as '--format 3', '--format=3', '-o OUT' or '-oOUT'; letters\n"
    "may be bundled ('-do OUT') and long options shortened while they stay unambiguous.\n"
    "There is no -p: a password on the command line is seen by other users.\n"
    "\n"
    "FILE '-' reads standard input; -e and -d then need -o OUTPUT. Decrypting a named\n"
    "FILE to standard output checks the whole file first, so a wrong password or a\n"
    "damaged file writes nothing there. Decrypting from standard input cannot do that:\n"
    "the plaintext streams out as it is decrypted, so when the exit status is not 0,\n"
    "discard what was written.\n"
    "\n"
    "--info prints each FILE's name, then indented lines: \"Format version\";\n"
    "\"Extension N\", one per extension in the file's order, as \"identifier\" = \"value\"\n"
    "(a byte that is not printable ASCII shown as \\xNN, a backslash as \\\\, a quote\n"
    "as \\\"; a value of zero bytes only as its length; a value over 200 bytes cut,\n"
    "with its length; past the 64th extension only a count, \"... and K more extensions\");\n"
    "\"Key derivation\" (8192 SHA-256 rounds for versions 0 to 2,\n"
    "PBKDF2-HMAC-SHA512 and its iteration count for version 3); \"Ciphertext size\"\n"
    "and \"Plaintext size\", in bytes or \"unknown\" where the format does not tell\n"
    "(standard input; version 3's plaintext size).\n"
    "\n"
    "-d --salvage writes the plaintext that the ciphertext still gives: a damaged block\n"
    "comes out garbled, with part of the block after it; a cut file gives every whole\n"
    "block. A line on standard error says what was wrong (data HMAC mismatch, cut at\n"
    "byte N, trailer missing, v3 padding unreadable); those bytes are unauthenticated.\n"
    "Where no trailer is found, the file may also be damaged and cut inside it: the\n"
    "line then says how many of the last bytes may be padding or trailer.\n"
    "A wrong password writes nothing, but for version 0, which cannot tell it from damage.\n"
    "\n"
    "--rekey changes the password of the name it is given and nothing else: other hard\n"
    "links to the file (refused without --force), copies, backups, and the old file's\n"
    "blocks still on the disk open with the old password. A password that leaked needs\n"
    "those found and removed too.\n"
    "\n"
    "Two FILEs of one run never write the same file, nor one a file that another\n"
    "reads: the later FILE is refused.\n"
    "\n"
    "-r walks a folder in name order (by bytes), without following symbolic links:\n"
    "-e takes every regular file but those named .aes (its own outputs), -d, -t,\n"
    "--salvage and --rekey only those named .aes (in these letters); links, special\n"
    "files and the others are passed over. Each file is written beside its source,\n"
    "or with -o DIR to the same place in DIR (created as needed, each folder with its\n"
    "source's permission bits, always its owner's to write), names kept byte for\n"
    "byte; DIR may not be inside the folder. A folder that cannot be read is\n"
    "reported and the rest goes on. Every rule of one FILE holds for each file; a\n"
    "line on standard error ends the run: written (or checked), passed over, failed.\n"
    "\n"
    "Exit status: 0 when every FILE succeeded, 1 when any failed, 2 on misuse, 3 when\n"
    "every FILE succeeded but --salvage wrote an output from a damaged one.\n";

}  // namespace

namespace messages {

// Names every option that picks a mode by itself, joined with " and ". The result reads, for
// example, "Choose only one of -e, -d and --info." New rows in the modes' table show up here
// without edits.
std::string severalModes()
{
    std::vector<std::string> options;
    for (const ModeRow* row : ownModes())
        options.push_back(nameOf(row->option));
    return "Choose only one of " + listed(options, " and ") + ".";
}

// As severalModes, but joined with " or ". Each option is followed by its row's `gist` in
// parentheses when the row has one; a null gist adds nothing.
std::string noMode()
{
    std::vector<std::string> choices;
    for (const ModeRow* row : ownModes())
        choices.push_back(nameOf(row->option) + (row->gist ? std::string(" (") + row->gist + ")" : ""));
    return "Choose " + listed(choices, " or ") + ".";
}

// Turns an errno value into the system's wording through std::generic_category, then adds the full
// stop the house style asks for.
std::string systemError(int error)
{
    return std::generic_category().message(error) + ".";
}

// An `error` of 0 means the system gave no reason. That case gets the bare sentence instead of a
// parenthesis holding the category's text for 0.
std::string cannotReadPasswordFile(int error)
{
    if (error == 0)
        return "Can not read the password file.";
    return "Can not read the password file (" + std::generic_category().message(error) + ").";
}

// The name is quoted but not escaped here. The report functions escape the whole text when it is
// printed.
std::string outputExists(const std::string& output)
{
    return "\"" + output + "\" already exists; use --force to replace it.";
}

// The case of two FILEs of one run whose outputs are the same file; `other` is the earlier FILE,
// and the later one is refused.
std::string outputOfAnotherFile(const std::string& output, const std::string& other)
{
    return "\"" + output + "\" is already the output of \"" + other
           + "\" in this run; give this FILE a run of its own with -o OUTPUT.";
}

// The case of this FILE's output being another FILE of the run, which would be overwritten before
// or after it is read.
std::string outputIsAnotherFile(const std::string& output, const std::string& other)
{
    return "\"" + output + "\" is also FILE \"" + other
           + "\" of this run, which it would replace; give this FILE a run of its own with -o OUTPUT.";
}

// The case of this FILE being what an earlier FILE writes. The advice leaves out -o, because a
// different output would not stop the input from being replaced.
std::string inputIsAnotherOutput(const std::string& other)
{
    return "This file is the output of \"" + other
           + "\" in this run, which would replace it; give this FILE a run of its own.";
}

// The count is singular for exactly one other name, and plural for anything else, 0 included.
std::string otherHardLinks(std::uint64_t others)
{
    const std::string count =
        others == 1 ? "1 other name (a hard link)" : std::to_string(others) + " other names (hard links)";
    return "This file has " + count
           + " that would still open with the old password; use --force to rekey this name alone.";
}

namespace {

// What was wrong, as a list: "data HMAC mismatch; cut at byte 1234".
std::string damageFound(const vendrillon::SalvageReport& report)
{
    // Each finding is added in a fixed order. For example, a data HMAC mismatch together with
    // `cutAt` 1234 gives "data HMAC mismatch; cut at byte 1234".
    std::vector<std::string> found;
    if (report.dataHmacMismatch)
        found.emplace_back("data HMAC mismatch");
    if (report.cutAt)
        found.push_back("cut at byte " + std::to_string(*report.cutAt));
    // A missing trailer is said one of two ways. With `unsureAtEnd` above 0, the end may be a cut
    // inside a damaged file, so the number of doubtful last bytes is given; otherwise the plain
    // "trailer missing" is used.
    if (report.trailer == vendrillon::SalvageReport::Trailer::missing && report.unsureAtEnd > 0)
        found.push_back("trailer missing, or cut in a file damaged too: the last "
                        + std::to_string(report.unsureAtEnd) + " bytes may be padding or trailer");
    else if (report.trailer == vendrillon::SalvageReport::Trailer::missing)
        found.emplace_back("trailer missing");
    if (report.trailer == vendrillon::SalvageReport::Trailer::cutShort)
        found.emplace_back("trailer cut short, what is left of its HMAC matches");
    if (report.paddingUnreadable)
        found.emplace_back("v3 padding unreadable");
    // Joined with "; " so that it fits inside the single parenthesis of salvagedFromDamage.
    std::string joined;
    for (const std::string& item : found)
        joined += (joined.empty() ? "" : "; ") + item;
    return joined;
}

}  // namespace

std::string salvagedFromDamage(const vendrillon::SalvageReport& report, const std::string& output)
{
    // "-" stands for standard output here, not for a file named "-"; any other output is quoted as
    // a name.
    const std::string where = output == "-" ? "standard output" : "\"" + output + "\"";
    std::string text = "Damaged (" + damageFound(report) + "); " + std::to_string(report.plaintextWritten)
                       + " bytes salvaged to " + where
                       + " are unauthenticated: a damaged block comes out garbled, and so does part of the "
                         "block after it.";
    // A report whose password was not proven gets a second sentence. Without a password check, a
    // wrong password looks just like damage everywhere.
    if (!report.passwordProven)
        text += " Version 0 has no password check: a wrong password looks the same, and gives garbage "
                "throughout.";
    return text;
}

// `version` is the file's own header version. For example, 1 gives "this version 1 file is written
// as version 2", since --rekey writes versions 0 and 1 as 2.
std::string iterationsForVersion2(unsigned version)
{
    return "Option --iterations is for version 3; this version " + std::to_string(version)
           + " file is written as version 2, so add --format 3.";
}

std::string passwordFileNotText(std::string_view encoding)
{
    return "The password file is not valid " + std::string(encoding) + " text.";
}

std::string insideAnotherTree(const std::string& other)
{
    return "Inside " + other + ", which this run takes already.";
}

std::string holdsAnotherFile(const std::string& other)
{
    return "Holds " + other + ", which this run takes already.";
}

// `writes` picks "written" for the modes that produce files and "checked" for the others. For
// example, (5, true, 2, 0) gives "5 written, 2 passed over, 0 failed."
std::string treeSummary(std::uint64_t done, bool writes, std::uint64_t passedOver, std::uint64_t failed)
{
    return std::to_string(done) + (writes ? " written, " : " checked, ") + std::to_string(passedOver)
           + " passed over, " + std::to_string(failed) + " failed.";
}

std::string optionDoesNotApply(const std::string& option, const std::string& mode)
{
    return "Option " + option + " does not go with " + mode + ".";
}

std::string passwordOnCommandLine(const std::string& option)
{
    return "Option " + option
           + " is refused: a password on the command line can be seen by other users and stays in the "
             "shell's history; type it when asked, or use --password-file FILE ('-' reads standard input).";
}

std::string optionTakesNoValue(const std::string& option)
{
    return "Option " + option + " takes no value.";
}

// The candidates are joined with ", " in the order given, with no "or" before the last one.
std::string ambiguousOption(const std::string& typed, const std::vector<std::string>& candidates)
{
    std::string names;
    for (const std::string& candidate : candidates)
        names += (names.empty() ? "" : ", ") + candidate;
    return "Option " + typed + " is ambiguous: it could be " + names + ".";
}

std::string optionNeedsValue(const std::string& option)
{
    return "Option " + option + " needs a value.";
}

std::string optionTwice(const std::string& option)
{
    return "Option " + option + " is given twice.";
}

std::string unknownOption(const std::string& option)
{
    return "Unknown option " + option + ".";
}

}  // namespace messages

// The usage lines generated from the modes' table come first, then a blank line, then the fixed
// help.
void printHelp(std::ostream& out)
{
    out << usageLines() << '\n' << helpText;
}

void printVersion(std::ostream& out)
{
    out << TANDEMVALE_VERSION << '\n';
}

// The problem is escaped because misuse texts quote what was typed on the command line. The usage
// lines follow, and then the pointer to --help, which is the form exit status 2 uses.
void reportMisuse(std::ostream& err, std::string_view problem)
{
    err << programName << ": " << escapedForTerminal(problem) << '\n'
        << usageLines() << "Try '" << programName << " --help' for more.\n";
}

// Prefixed with the program's name, because the problem belongs to no single FILE.
void reportRunProblem(std::ostream& err, std::string_view text)
{
    err << programName << ": " << escapedForTerminal(text) << '\n';
}

// Both the name and the text are escaped. A file name can hold control characters, and texts such
// as outputExists quote names without escaping them.
void reportFileProblem(std::ostream& err, const std::string& file, std::string_view text)
{
    err << escapedForTerminal(file) << ": " << escapedForTerminal(text) << '\n';
}

}  // namespace tandemvale::cli
