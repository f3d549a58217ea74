#include "mainwindow.h"

// Applying for offers is not in this version yet; the button is wired and does nothing.

void MainWindow::start_apply() {}
