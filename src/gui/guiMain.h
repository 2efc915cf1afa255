// The main window's form, Ui_main, with the resource collection it draws
// from (the icon it shows and the fonts it names). Users of the form include
// this rather than the generated ui_guiMain.h: including it registers the
// collection while the program loads, so every program that builds the form,
// with or without the window's controller, has the icon and the fonts.
#pragma once

#include "ui_guiMain.h"

namespace tandemvale::form {

// Registers the collection with Qt's resource system, once; later calls do
// nothing. Returns true.
bool registerResources();

// Runs before main(), before any application object exists. The reference
// also keeps the linker from leaving the collection out of the program.
inline const bool resourcesRegistered = registerResources();

}  // namespace tandemvale::form
