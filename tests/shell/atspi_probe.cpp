// Every window of the program as a screen reader meets it, for tst_atspi.py to
// walk over the accessibility bus: the main window with offers in its table,
// a row selected (its picture in the preview), every category group opened and
// one of them part-ticked; the login window with the simulator's login page;
// the usage, about and history windows, and the browser-import, notification
// and daily-run dialogs. Prints "ready" once the login
// page has loaded, then waits to be stopped. A line "again" on its standard
// input delivers the offers once more, less the first, as a second fetch does
// (the status bar cleared first, so that each one changes it).

#include "catalogue/answers.h"
#include "net/httpclient.h"
#include "session/window/loginwindow.h"
#include "session/window/mywebengineview.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include <unistd.h>

namespace {

// Offers whose pictures the simulator serves; one title too long for its
// column, one price too wide for its 50 pixels.
OfferList offers(const Simulator &sim)
{
    const QString pictures = QStringLiteral("//127.0.0.1:%1/pic/").arg(QUrl(sim.base()).port());
    QStringList records;
    for (int i = 0; i < 12; ++i) {
        const QString title = i == 0 ? QStringLiteral("超长标题的试用商品：一整套护肤礼盒含洁面乳爽肤水精华液面霜眼霜")
                                     : QStringLiteral("试用商品%1").arg(i);
        const QString price = i == 1 ? QStringLiteral("\"1234567.89\"") : QString::number(10 + i);
        const QString picture = pictures + QString::number(100 + i) + QStringLiteral(".png");
        records << QStringLiteral("{\"id\":%1,\"title\":\"%2\",\"price\":%3,\"totalNum\":%4,\"requestNum\":%5,"
                                  "\"startTime\":1700000000000,\"endTime\":1700600000000,\"pic\":\"%6\"}")
                       .arg(QString::number(100 + i), title, price, QString::number(1 + i % 3),
                            QString::number(100 * i), picture);
    }
    return offer_rows(QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']'));
}

LoginWindow *login_window()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *login = qobject_cast<LoginWindow *>(top))
            return login;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    net::keep_tls_state_until_exit();
    Simulator sim;
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // The login page comes from the simulator, whose key the browser is told to trust.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --ignore-certificate-errors-spki-list=" + sim.spki().toLatin1());
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    if (!sim.become_platform(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    ScratchDir scratch;

    MainWindow window;
    window.show();
    window.filtrate_apply_list(offers(sim));
    window.tableWidget->selectRow(2);
    window.treeWidget->expandAll();
    window.treeWidget->topLevelItem(1)->child(3)->setCheckState(0, Qt::Checked);
    window.kind_click(); // as a click in the tree does: group 1 is part-ticked now
    // The other windows open as a user opens them, once the program runs and
    // Qt has found the screen reader.
    QTimer wait;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&wait, &QTimer::timeout, &window, [&] {
        if (!QAccessible::isActive() && waited.elapsed() < 15000)
            return;
        wait.stop();
        if (!QAccessible::isActive()) {
            std::printf("no screen reader found\n");
            std::fflush(stdout);
            return;
        }
        window.us_it();
        window.about_it();
        window.show_history();
        window.login();
        LoginWindow *login = login_window();
        if (!login) {
            std::printf("no login window\n");
            std::fflush(stdout);
            return;
        }
        QObject::connect(login->view(), &QWebEngineView::loadFinished, &app, [](bool ok) {
            std::printf("%s\n", ok ? "ready" : "login page failed");
            std::fflush(stdout);
        });
        // The browser import, the notification settings and the daily run are
        // modal dialogs, each opened from within the one before; everything
        // else goes on around them.
        QTimer::singleShot(0, &window, &MainWindow::import_login);
        QTimer::singleShot(0, &window, &MainWindow::notify_settings);
        QTimer::singleShot(0, &window, &MainWindow::daily_apply);
    });
    wait.start(50);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char line[64] = {};
        if (::read(0, line, sizeof line - 1) <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(line).trimmed() == "again") {
            window.Ui_MainWindow::statusBar->clearMessage(); // so that the same end is a change again
            window.filtrate_apply_list(offers(sim).mid(1));
        }
    });
    return app.exec();
}
