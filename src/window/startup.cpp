#include "window/startup.h"

#include "window/mainwindow.h"

#include <QApplication>
#include <QFont>

namespace startup {

void before_application()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void set_application_font()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(font.pointSize());
    QApplication::setFont(font);
}

int run_main_window(QApplication &app)
{
    MainWindow window;
    window.show();
    return app.exec();
}

} // namespace startup
