// The program closed in the middle of its work: it shows the main window,
// starts two fetches ("获取列表" twice, one category ticked) and an application
// run ("开始申请" over one offer) against a platform that holds every call,
// and closes the main window once all three wait on the platform. Run by
// tst_workers, which times the exit. Needs cookie.txt in the working folder.

#include "catalogue/answers.h"
#include "platform.h"
#include "window/mainwindow.h"
#include "window/startup.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: load_exit_probe BASE CA-FILE\n");
        return 2;
    }
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    QString error;
    if (!platform::use_other_platform(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    MainWindow window;
    window.show();

    window.treeWidget->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    window.pushButton_3->click();
    window.pushButton_3->click();

    const Result<OfferList> offers = catalogue::offers_from_array(QStringLiteral(
        R"([{"id":101,"title":"试用商品1","price":99,"totalNum":1,"requestNum":3,"startTime":1700000000000,)"
        R"("endTime":1700600000000,"pic":"//127.0.0.1:1/pic/101.jpg"}])"));
    window.filtrated_items = offers.ok() ? *offers : OfferList();
    window.pushButton_4->click();

    // By now each worker's first call waits on the platform (the test checks
    // the simulator received them).
    QTimer::singleShot(1500, &window, [&] {
        std::fprintf(stdout, "closing\n");
        std::fflush(stdout);
        window.close();
    });
    const int status = app.exec();
    std::fprintf(stdout, "event loop ended\n");
    std::fflush(stdout);
    return status;
}
