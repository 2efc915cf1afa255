#include "gui/mainUi.h"

#include <QShortcut>

#include "gui/CommandLine.h"
#include "ui_guiMain.h"

// The resource collection is registered while the program loads, before the
// application object exists. Doing it from this unit also keeps the linker
// from dropping the collection out of the static library.
static int registerResources()
{
    Q_INIT_RESOURCE(resources);
    return 0;
}
static const int resourcesRegistered = registerResources();

WindowEnvironment WindowEnvironment::system()
{
    return {QCoreApplication::arguments(), [] { return false; }};
}

mainUi::mainUi(WindowEnvironment environment)
    : QMainWindow(nullptr), ui(std::make_unique<Ui_main>())
{
    setAcceptDrops(true);
    ui->setupUi(this);
    setFixedSize(width(), height());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    Q_UNUSED(environment)
}

mainUi::~mainUi() = default;

void mainUi::_clearall() {}
void mainUi::_theme() {}
