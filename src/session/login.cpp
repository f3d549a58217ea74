#include "mainwindow.h"

void MainWindow::login() {}

void MainWindow::cheek_account() {}
