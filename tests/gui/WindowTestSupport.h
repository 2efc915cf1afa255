// Shared by the window tests: a window that ignores the real command line
// and desktop, and typed access to its widgets by object name.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <vector>

#include "gui/mainUi.h"

// `arguments` as main() gets them, the program's name first; parsed as
// main() parses them.
inline WindowEnvironment testEnvironment(const QStringList& arguments)
{
    WindowEnvironment environment;
    environment.commandLine = tandemvale::parseCommandLine(tandemvale::usageText, arguments.mid(1));
    return environment;
}

inline std::unique_ptr<mainUi> makeTestWindow(QStringList arguments = {QStringLiteral("tandemvale")})
{
    WindowEnvironment environment = testEnvironment(arguments);
    environment.desktopIsDark = [] { return false; };
    return std::make_unique<mainUi>(std::move(environment));
}

// Which of the font's properties were set on it rather than inherited;
// Qt 6 renamed resolve() to resolveMask().
inline unsigned fontResolveMask(const QFont& font)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return font.resolveMask();
#else
    return font.resolve();
#endif
}

template <typename Widget>
Widget& widgetNamed(const QWidget& window, const char* objectName)
{
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(objectName));
    if (widget == nullptr)
        qFatal("The window has no widget named %s of the expected kind", objectName);
    return *widget;
}

// A name that is not UTF-8, and its look-alike: the text Qt makes of it
// (U+FFFD for the byte 0xFF) names this other file.
inline const QByteArray notTextName = QByteArrayLiteral("bad\xff.txt");
inline const QString lookAlikeName = QStringLiteral("bad\uFFFD.txt");

// Writes a file at `path` taken as bytes, which QFile cannot do for a path
// that is not text.
inline bool writeFileAtBytes(const QByteArray& path, const QByteArray& content)
{
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(content.constData(), 1, content.size(), file) == size_t(content.size());
    return std::fclose(file) == 0 && written;
}

// Removes, at the end of a test, what it made at paths that are not text:
// QDir, and so QTemporaryDir, sees those only as their look-alikes and
// cannot remove them. Last made goes first, so files go before folders.
class MadeAtBytes {
public:
    MadeAtBytes() = default;
    MadeAtBytes(const MadeAtBytes&) = delete;
    MadeAtBytes& operator=(const MadeAtBytes&) = delete;
    ~MadeAtBytes()
    {
        for (auto path = paths.rbegin(); path != paths.rend(); ++path)
            std::remove(path->constData());
    }
    void add(const QByteArray& path) { paths.push_back(path); }

private:
    std::vector<QByteArray> paths;
};
