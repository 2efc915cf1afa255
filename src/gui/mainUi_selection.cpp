#include "gui/mainUi.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

void mainUi::_encBrowse() {}
void mainUi::_decBrowse() {}
void mainUi::dragEnterEvent(QDragEnterEvent* event) { QMainWindow::dragEnterEvent(event); }
void mainUi::dragMoveEvent(QDragMoveEvent* event) { QMainWindow::dragMoveEvent(event); }
void mainUi::dropEvent(QDropEvent* event) { QMainWindow::dropEvent(event); }
void mainUi::_dropOpen(const QString&) {}
