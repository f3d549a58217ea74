#include "window/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    startup::before_application();
    QApplication app(argc, argv);
    startup::set_application_font();
    return startup::run_main_window(app);
}
