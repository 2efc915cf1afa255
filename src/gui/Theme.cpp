#include "gui/Theme.h"
