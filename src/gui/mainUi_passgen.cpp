#include "gui/mainUi.h"

void mainUi::_toggle() {}
void mainUi::_passgen() {}
