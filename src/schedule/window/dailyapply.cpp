#include "schedule/window/scheduledialog.h"
#include "window/mainwindow.h"

#include <QDir>

// "每日自动申请…": the daily run of the folder the window works in, over the
// categories ticked now.
void MainWindow::daily_apply()
{
    ScheduleDialog dialog(QDir::currentPath(), choose_stata(), this);
    connect(&dialog, &ScheduleDialog::message, this, &MainWindow::printf);
    dialog.exec();
}
