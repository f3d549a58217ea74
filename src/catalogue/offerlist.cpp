#include "mainwindow.h"

// The offer list's handlers. Fetching, sorting, the preview and the row menu
// are not in this version yet; their controls are wired and do nothing.

void MainWindow::show_apply_list() {}

void MainWindow::sort_list() {}

void MainWindow::pic() {}

void MainWindow::generateMenu(const QPoint &pos) { Q_UNUSED(pos) }
