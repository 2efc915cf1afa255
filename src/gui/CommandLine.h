// The command line, "Tandemvale [-e FILE | -d FILE]". The parser takes its
// grammar from the usage text itself, so the text the user reads and the
// arguments the program accepts cannot drift apart.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tandemvale {

inline const QString usageText = QStringLiteral("\nUsage:\n  Tandemvale [-e FILE | -d FILE]\n");

struct ParsedCommandLine {
    enum class Outcome {
        Run,      // start the window with what was given
        Help,     // -h or --help: print the usage text, exit 0
        Version,  // --version: print the version, exit 0
        Misuse,   // arguments outside the usage: usage on stderr, exit 1
    };

    Outcome outcome = Outcome::Run;
    QString problem;                   // why the arguments were refused
    QStringList switches;              // the switches given, such as "-e"
    QMap<QString, QString> arguments;  // argument name ("FILE") to its text
    // Argument names whose bytes are not text: their text names another
    // file, a look-alike, and must not be used.
    QStringList notText;

    bool has(const QString& option) const { return switches.contains(option); }
    QString argument(const QString& name) const { return arguments.value(name); }
    bool isText(const QString& name) const { return !notText.contains(name); }
};

// `arguments` are the process's arguments without the program name.
ParsedCommandLine parseCommandLine(const QString& usage, const QStringList& arguments);
// The same from main()'s bytes, which also tells which arguments are not
// text (see LocalNames.h).
ParsedCommandLine parseCommandLineBytes(const QString& usage, const QList<QByteArray>& arguments);

}  // namespace tandemvale
