// Shared by the window tests: a window that ignores the real command line
// and desktop, and typed access to its widgets by object name.
#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>
#include <memory>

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
