/*
 * Runs startup's setup before and after QApplication exists, then the main window.
 */
#include "window/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    return startup::run_main_window(app);
}
