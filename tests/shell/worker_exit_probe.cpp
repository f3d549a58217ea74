// A program that quits while its workers wait on the platform: it shows the
// main window, starts two workers whose calls the simulator holds for a
// minute, and closes the window half a second later. Run by tst_workers.

#include "window/mainwindow.h"
#include "net/httpclient.h"
#include "platform.h"
#include "window/startup.h"
#include "workers.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

class SlowWorker : public QThread
{
public:
    explicit SlowWorker(QString url) : m_url(std::move(url)) {}

protected:
    void run() override
    {
        net::HttpClient client(platform::worker_time_limit_ms());
        while (!isInterruptionRequested())
            client.get(QUrl(m_url), {});
        std::fprintf(stdout, "worker ended\n");
        std::fflush(stdout);
    }

private:
    QString m_url;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: worker_exit_probe BASE CA-FILE\n");
        return 2;
    }
    startup::before_application();
    QApplication app(argc, argv);
    QString error;
    if (!platform::use_other_platform(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    MainWindow window;
    window.show();
    for (int i = 0; i < 2; ++i) {
        auto *worker = new SlowWorker(platform::TRIAL_BASE() + QStringLiteral("/slow"));
        workers::adopt(worker);
        worker->start();
    }
    QTimer::singleShot(500, &window, [&] {
        std::fprintf(stdout, "closing\n");
        std::fflush(stdout);
        window.close();
    });
    return app.exec();
}
