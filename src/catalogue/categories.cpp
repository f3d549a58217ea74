#include "mainwindow.h"

// The category tree's handlers. The group and leaf boxes do not follow each
// other yet: a ticked box only counts for itself.

void MainWindow::kind_changed(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item)
    Q_UNUSED(column)
}

void MainWindow::kind_click() {}
