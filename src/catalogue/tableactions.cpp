#include "mainwindow.h"

// The offer table's row actions: the picture preview and the row menu.

void MainWindow::pic() {}

void MainWindow::generateMenu(const QPoint &pos) { Q_UNUSED(pos) }
