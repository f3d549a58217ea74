/*
 * Prepares the process around creating the QApplication, then runs the main window:
 * before_application sets what must come before the application object exists, after_application
 * sets the font and Qt's Chinese translation, and run_main_window sizes the window and enters the
 * event loop. Window icons are looked up under resouses in the current working directory.
 * fit_on_screen bounds a window to the screen's available area and, beside a window already shown,
 * centres it there.
 */
#include "window/startup.h"

#include "net/httpclient.h"
#include "qtcompat.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

namespace {

// Every icon a window of the program shows.
const char *const kWindowIcons[] = {"app.svg", "0.svg", "1.svg", "2.svg", "3.svg"};

QString icon_path(const QString &file) { return QStringLiteral("./resouses/") + file; }

} // namespace

namespace startup {

void before_application()
{
    net::keep_tls_state_until_exit();
    qtcompat::scale_for_high_dpi();
    // Qt reads this attribute only if it is set before the application object is constructed.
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
    // pointSize() is read before any pixel size is set, so the default point size becomes the
    // pixel count: 12 points gives setPixelSize(12).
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

QIcon window_icon(const QString &file)
{
    const QString path = icon_path(file);
    return QFileInfo(path).isFile() ? QIcon(path) : QIcon();
}

QString missing_icons_message()
{
    QStringList missing;
    for (const char *icon : kWindowIcons) {
        if (!QFileInfo(icon_path(QLatin1String(icon))).isFile())
            missing << QLatin1String(icon);
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("找不到窗口图标：%1 中没有 %2，窗口将不显示这些图标；请把程序自带的 resouses 文件夹放到这里")
        .arg(QDir::toNativeSeparators(QDir::current().filePath(QStringLiteral("resouses"))),
             missing.join(QStringLiteral("、")));
}

void fit_on_screen(QWidget *window, const QWidget *near)
{
    const QScreen *screen = near ? near->screen() : window->screen();
    if (!screen)
        return;
    // What the desktop adds around a window: known from a window it shows.
    QMargins frame;
    if (near && near->isVisible()) {
        const QRect outer = near->frameGeometry(), inner = near->geometry();
        // Margins between frame and client area: an outer rectangle (100,70)-(900,700) around an
        // inner (108,100)-(892,692) gives 8, 30, 8, 8.
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    QRect area = screen->availableGeometry().marginsRemoved(frame);
    // At a fractional scale the area's size in device-independent pixels is
    // rounded, possibly up: a window of that size would stick out by a pixel.
    const qreal scale = screen->devicePixelRatio();
    // At a scale of 1.25, qRound gives 1, so the area loses a pixel on the right and at the
    // bottom; at 2.0 it is kept whole.
    if (scale != qreal(qRound(scale)))
        area.adjust(0, 0, -1, -1);
    const QSize size = window->size().boundedTo(area.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    if (!near || !near->isVisible())
        return;
    QRect placed(QPoint(), size);
    placed.moveCenter(near->geometry().center());
    // Right and bottom are clamped before left and top, so a window wider or taller than the area,
    // held there by its minimum size, keeps its left or top edge inside.
    placed.moveRight(qMin(placed.right(), area.right()));
    placed.moveBottom(qMin(placed.bottom(), area.bottom()));
    placed.moveLeft(qMax(placed.left(), area.left()));
    placed.moveTop(qMax(placed.top(), area.top()));
    // move() places a top-level window by its frame, so the frame's left and top margins are taken
    // off to put the client area at placed.
    window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

int run_main_window(QApplication &app)
{
    MainWindow window;
    fit_on_screen(&window);
    window.show();
    return app.exec();
}

} // namespace startup
