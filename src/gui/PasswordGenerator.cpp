#include "gui/PasswordGenerator.h"
