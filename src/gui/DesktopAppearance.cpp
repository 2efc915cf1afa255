#include "gui/DesktopAppearance.h"
