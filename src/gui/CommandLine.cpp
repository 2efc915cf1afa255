#include "gui/CommandLine.h"
