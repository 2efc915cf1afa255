#include "gui/guiMain.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the collection's function in the enclosing
// namespace, and rcc defines it in the global one.
static void registerCollection()
{
    Q_INIT_RESOURCE(resources);
}

bool tandemvale::form::registerResources()
{
    static const bool registered = [] {
        registerCollection();
        return true;
    }();
    return registered;
}
