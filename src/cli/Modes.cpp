// The table itself: one row per mode, in the order the texts name them.
#include "cli/Modes.h"

#include "cli/ModeRuns.h"

namespace tandemvale::cli {

const std::vector<ModeRow>& modeTable()
{
    // clang-format off
    static const std::vector<ModeRow> table = {
        // mode, its option, the option that refines it, its gist
        //   the options it takes
        //   passwords asked, what it writes, --format, several FILEs, folders
        //   its usage lines
        //   its checks before the password, its run
        {Mode::Encrypt, encryptOption, noOption, "encrypt",
            {outputOption, forceOption, passwordFileOption, formatOption, iterationsOption, recursiveOption, updateOption},
            PasswordsAsked::confirmed, Writes::encryptedName, FormatChoice::chosen, ManyFiles::atOnce, TreeFiles::every,
            {"(-e | -d) [-o OUTPUT] [--password-file FILE] [--force] FILE...",
             "-e --format 3 [--iterations N] [-o OUTPUT] [--password-file FILE] [--force] FILE...",
             "(-e | -d [--salvage]) -r [--update] [-o DIR] [--password-file FILE] [--force] FILE..."},
            checkBeforeThePassword, encryptFile},
        {Mode::Decrypt, decryptOption, noOption, "decrypt",
            {outputOption, forceOption, passwordFileOption, recursiveOption, updateOption},
            PasswordsAsked::once, Writes::decryptedName, FormatChoice::none, ManyFiles::atOnce, TreeFiles::encrypted,
            {},  // on -e's line
            checkBeforeThePassword, decryptFile},
        {Mode::Test, testOption, noOption, "test",
            {passwordFileOption, recursiveOption},
            PasswordsAsked::once, Writes::nothing, FormatChoice::none, ManyFiles::atOnce, TreeFiles::encrypted,
            {"-t [-r] [--password-file FILE] FILE..."},
            checkBeforeThePassword, testFile},
        {Mode::Info, infoOption, noOption, nullptr,
            {},
            PasswordsAsked::none, Writes::nothing, FormatChoice::none, ManyFiles::inTurn, TreeFiles::none,
            {"--info FILE..."},
            checkBeforeThePassword, describeFile},
        {Mode::Salvage, decryptOption, salvageOption, nullptr,
            {outputOption, forceOption, passwordFileOption, recursiveOption, updateOption},
            PasswordsAsked::once, Writes::salvagedName, FormatChoice::none, ManyFiles::atOnce, TreeFiles::encrypted,
            {"-d --salvage [-o OUTPUT] [--password-file FILE] [--force] FILE..."},
            checkBeforeThePassword, salvageFile},
        {Mode::Rekey, rekeyOption, noOption, nullptr,
            {outputOption, forceOption, passwordFileOption, newPasswordFileOption, formatOption, iterationsOption,
             recursiveOption},
            PasswordsAsked::currentAndNew, Writes::inPlace, FormatChoice::filesOwn, ManyFiles::atOnce, TreeFiles::encrypted,
            {"--rekey [--format 2|3] [--iterations N] [--password-file FILE]\n"
             "[--new-password-file FILE] [-o OUTPUT] [--force] FILE..."},
            checkRekeyBeforeThePassword, rekeyFile},
    };
    // clang-format on
    return table;
}

const ModeRow& rowOf(Mode mode)
{
    for (const ModeRow& row : modeTable())
        if (row.mode == mode)
            return row;
    return modeTable().front();  // every mode has its row
}

}  // namespace tandemvale::cli
