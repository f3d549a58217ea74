// Start-up probe: does what the program's main() does (or, with --bare, the
// same for an empty QMainWindow), and at the window's first expose prints the
// wall-clock time in nanoseconds and the resident memory in KiB, then quits.
// bench/startup.sh runs it and takes the time from just before the process
// started.

#include "window/mainwindow.h"
#include "window/startup.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

long resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

class FirstExpose : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, resident_kib());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    const bool bare = argc > 1 && qstrcmp(argv[1], "--bare") == 0;
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    FirstExpose probe;
    QMainWindow *window = bare ? new QMainWindow : new MainWindow;
    if (bare)
        window->resize(1126, 600);
    window->show();
    window->windowHandle()->installEventFilter(&probe);
    const int result = app.exec();
    delete window;
    return result;
}
