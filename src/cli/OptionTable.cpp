// The option table's rows, and the lookups the parser and the texts make in
// it.
#include "cli/OptionTable.h"

#include <algorithm>

namespace tandemvale::cli {

const std::vector<OptionRow>& optionTable()
{
    static const std::vector<OptionRow> table = {
        {encryptOption, "e", false, OptionKind::mode},
        {decryptOption, "d", false, OptionKind::mode},
        {testOption, "t", false, OptionKind::mode},
        {outputOption, "o", true, OptionKind::setting},
        {recursiveOption, "r", false, OptionKind::setting},
        {helpLetterOption, "h", false, OptionKind::information},
        // Takes a value so that the password typed after it is read neither
        // as a FILE nor as more options.
        {passwordLetterOption, "p", true, OptionKind::refused},
        {infoOption, "info", false, OptionKind::mode},
        {rekeyOption, "rekey", false, OptionKind::mode},
        {forceOption, "force", false, OptionKind::setting},
        {passwordFileOption, "password-file", true, OptionKind::setting},
        {salvageOption, "salvage", false, OptionKind::setting},
        {newPasswordFileOption, "new-password-file", true, OptionKind::setting},
        {formatOption, "format", true, OptionKind::setting},
        {iterationsOption, "iterations", true, OptionKind::setting},
        // Only with -r: it compares a tree's files with their mirror.
        {updateOption, "update", false, OptionKind::setting},
        {recursiveLongOption, "recursive", false, OptionKind::setting},
        // As an abbreviation it would otherwise be taken for --password-file,
        // and the password for a path.
        {passwordOption, "password", true, OptionKind::refused},
        {helpOption, "help", false, OptionKind::information},
        {versionOption, "version", false, OptionKind::information},
    };
    return table;
}

const OptionRow* optionRow(int code)
{
    const std::vector<OptionRow>& table = optionTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [code](const OptionRow& option) { return option.code == code; });
    return found == table.end() ? nullptr : &*found;
}

std::string nameOf(int code)
{
    if (code < infoOption)
        return std::string{'-', static_cast<char>(code)};
    const OptionRow* option = optionRow(code);
    return option == nullptr ? std::string() : std::string("--") + option->name;
}

}  // namespace tandemvale::cli
