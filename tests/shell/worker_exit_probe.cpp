// A program that quits while its workers wait on the platform: it shows the
// main window, starts two workers whose calls the simulator holds for a
// minute, selects an offer whose picture the simulator holds as long, and
// closes the window half a second later. Run by tst_workers.

#include "catalogue/answers.h"
#include "net/httpclient.h"
#include "platform.h"
#include "window/mainwindow.h"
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
    const QString picture = QUrl(platform::TRIAL_BASE()).toString(QUrl::RemoveScheme) + QStringLiteral("/pic/slow.png");
    window.filtrate_apply_list(
        catalogue::offers_from_array(
            QStringLiteral("[{\"id\":1,\"title\":\"慢图\",\"price\":1,\"totalNum\":1,\"requestNum\":1,"
                           "\"startTime\":0,\"endTime\":0,\"pic\":\"%1\"}]")
                .arg(picture))
            .value());
    window.tableWidget->selectRow(0); // its picture's download waits too
    QTimer::singleShot(500, &window, [&] {
        std::fprintf(stdout, "closing\n");
        std::fflush(stdout);
        window.close();
    });
    return app.exec();
}
