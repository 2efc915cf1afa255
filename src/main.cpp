// Start-up of the window: the command line first, so that help, the version
// and a misused command line never open a window.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <csignal>
#include <cstdio>

#include "gui/CommandLine.h"
#include "gui/WindowApplication.h"
#include "gui/mainUi.h"

namespace {

// As bytes: the parser decodes them and notes which are not text.
QList<QByteArray> argumentsAfterProgramName(int argc, char* argv[])
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    // A file size limit (ulimit -f) would kill the window in the middle of a
    // write and, where the folder has no unnamed files, leave the temporary
    // output behind; ignored, it fails the write, which the action reports
    // and cleans up after.
    std::signal(SIGXFSZ, SIG_IGN);
    using Outcome = tandemvale::ParsedCommandLine::Outcome;
    const tandemvale::ParsedCommandLine commandLine =
        tandemvale::parseCommandLineBytes(tandemvale::usageText, argumentsAfterProgramName(argc, argv));
    switch (commandLine.outcome) {
    case Outcome::Help:
        print(stdout, tandemvale::usageText);
        return 0;
    case Outcome::Version:
        print(stdout, tandemvale::ver + QLatin1Char('\n'));
        return 0;
    case Outcome::Misuse:
        print(stderr, QStringLiteral("Tandemvale: %1\n").arg(commandLine.problem) + tandemvale::usageText);
        return 1;
    case Outcome::Run:
        break;
    }

    // The window acts on this one reading of the command line.
    tandemvale::WindowApplication application(argc, argv, commandLine);
    return application.exec();
}
