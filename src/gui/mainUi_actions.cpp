#include "gui/mainUi.h"

void mainUi::_encrypt() {}
void mainUi::_decrypt() {}
