#include "gui/CommandLine.h"

#include <QFile>
#include <QVector>

#include "gui/LocalNames.h"

namespace tandemvale {
namespace {

// One alternative of the usage pattern: a switch and the name of the
// argument that follows it (empty for a switch that takes none).
struct Alternative {
    QString option;
    QString argumentName;
};

// Reads the pattern on the line after "Usage:", such as
// "Tandemvale [-e FILE | -d FILE]": the program name, then an optional
// group of alternatives separated by "|". At most one alternative is used.
QVector<Alternative> alternativesOf(const QString& usage)
{
    const QStringList lines = usage.split(QLatin1Char('\n'));
    const int usageLine = lines.indexOf(QStringLiteral("Usage:"));
    if (usageLine < 0 || usageLine + 1 >= lines.size())
        return {};
    QString pattern = lines.at(usageLine + 1).trimmed();
    pattern = pattern.mid(pattern.indexOf(QLatin1Char(' ')) + 1);  // drop the program name
    pattern.remove(QLatin1Char('[')).remove(QLatin1Char(']'));

    QVector<Alternative> alternatives;
    for (const QString& part : pattern.split(QLatin1Char('|'))) {
        const QStringList words = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first().startsWith(QLatin1Char('-')))
            alternatives.append({words.first(), words.value(1)});
    }
    return alternatives;
}

const Alternative* findAlternative(const QVector<Alternative>& alternatives, const QString& word)
{
    for (const Alternative& alternative : alternatives) {
        if (alternative.option == word)
            return &alternative;
    }
    return nullptr;
}

QString optionsOf(const QVector<Alternative>& alternatives)
{
    QStringList options;
    for (const Alternative& alternative : alternatives)
        options.append(alternative.option);
    return options.join(QStringLiteral(", "));
}

ParsedCommandLine refused(const QString& problem)
{
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::Misuse;
    parsed.problem = problem;
    return parsed;
}

// `isText` holds, for each argument, whether its bytes survive as text.
ParsedCommandLine parseWords(const QString& usage, const QStringList& arguments, const QVector<bool>& isText)
{
    // Asking for help or the version wins over anything else on the line.
    ParsedCommandLine parsed;
    if (arguments.contains(QStringLiteral("-h")) || arguments.contains(QStringLiteral("--help"))) {
        parsed.outcome = ParsedCommandLine::Outcome::Help;
        return parsed;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        parsed.outcome = ParsedCommandLine::Outcome::Version;
        return parsed;
    }

    const QVector<Alternative> alternatives = alternativesOf(usage);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        const Alternative* alternative = findAlternative(alternatives, word);
        if (!alternative) {
            if (word.startsWith(QLatin1Char('-')) && word.size() > 1)
                return refused(QStringLiteral("unknown option %1").arg(word));
            return refused(QStringLiteral("unexpected argument \"%1\"").arg(word));
        }
        if (!parsed.switches.isEmpty())
            return refused(QStringLiteral("only one of %1 may be given").arg(optionsOf(alternatives)));
        parsed.switches.append(word);
        if (alternative->argumentName.isEmpty())
            continue;
        // A switch is never taken for the argument: "-e -d" names no file.
        if (i + 1 >= arguments.size() || findAlternative(alternatives, arguments.at(i + 1)))
            return refused(QStringLiteral("%1 needs a %2").arg(word, alternative->argumentName));
        parsed.arguments.insert(alternative->argumentName, arguments.at(++i));
        if (!isText.value(i, true))
            parsed.notText.append(alternative->argumentName);
    }
    return parsed;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QString& usage, const QStringList& arguments)
{
    return parseWords(usage, arguments, {});
}

ParsedCommandLine parseCommandLineBytes(const QString& usage, const QList<QByteArray>& arguments)
{
    QStringList words;
    QVector<bool> isText;
    for (const QByteArray& argument : arguments) {
        words.append(QFile::decodeName(argument));
        isText.append(survivesAsText(argument));
    }
    return parseWords(usage, words, isText);
}

}  // namespace tandemvale
