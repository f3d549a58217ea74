#include "window/startup.h"

#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

namespace startup {

void before_application()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void after_application()
{
    set_application_font();
    load_qt_translations();
}

void set_application_font()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(font.pointSize());
    QApplication::setFont(font);
}

bool load_qt_translations(const QString &folder)
{
    const QString file = QDir(folder.isEmpty() ? QLibraryInfo::location(QLibraryInfo::TranslationsPath) : folder)
                             .filePath(QStringLiteral("qtbase_zh_CN.qm"));
    auto *translator = new QTranslator(QCoreApplication::instance()); // lives as long as the application
    if (!translator->load(file)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int run_main_window(QApplication &app)
{
    MainWindow window;
    window.show();
    return app.exec();
}

} // namespace startup
