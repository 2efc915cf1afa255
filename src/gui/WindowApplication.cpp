#include "gui/WindowApplication.h"

#include <QApplication>

#include "gui/mainUi.h"

namespace tandemvale {

WindowApplication::WindowApplication(int argc, char* argv[], const ParsedCommandLine& commandLine)
    : programName_(argc > 0 && argv[0] != nullptr ? argv[0] : "tandemvale")
{
    qtArgv_[0] = programName_.data();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 always scales and always uses high-DPI pixmaps; it has deprecated
    // both switches.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
#endif
    application_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
    setUpApplication();
    window_ = std::make_unique<mainUi>(WindowEnvironment::system(commandLine));
}

// The window goes before the application object it lives in.
WindowApplication::~WindowApplication()
{
    window_.reset();
}

int WindowApplication::exec()
{
    window_->show();
    return QApplication::exec();
}

}  // namespace tandemvale
