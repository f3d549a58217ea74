// The product's embedded browser as the user meets it: the main window opens
// the login window, whose page comes from the platform (here the simulator,
// which the browser trusts only when the test gives it the simulator's key).
// Once the page has loaded or failed, the probe prints
//   load ok|failed
//   form yes|no          (whether the page holds the login form)
//   profile <folder>     (where the browser keeps its profile)
//   cache <folder>
// and quits. Run by tst_session with a fresh HOME.

#include "platform.h"
#include "qtcompat.h"
#include "qtcompat_browser.h"
#include "session/window/loginwindow.h"
#include "session/window/mywebengineview.h"
#include "window/mainwindow.h"
#include "window/startup.h"

#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: browser_probe BASE CA-FILE\n");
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
    window.login();
    LoginWindow *login = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *l = qobject_cast<LoginWindow *>(top))
            login = l;
    }
    if (!login)
        return 3;
    bool loaded = false;
    bool form = false;
    QObject::connect(login->view(), &QWebEngineView::loadFinished, &app, [&](bool ok) {
        loaded = ok;
        login->view()->page()->runJavaScript(QStringLiteral("!!document.getElementById('username')"),
                                             [&](const QVariant &v) {
                                                 form = v.toBool();
                                                 // Time for the profile to write what it keeps.
                                                 QTimer::singleShot(500, &app, &QCoreApplication::quit);
                                             });
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    QWebEngineProfile *profile = qtcompat::browser_profile();
    std::printf("load %s\nform %s\nprofile %s\ncache %s\n", loaded ? "ok" : "failed", form ? "yes" : "no",
                qPrintable(profile->persistentStoragePath()), qPrintable(profile->cachePath()));
    std::fflush(stdout);
    return 0;
}
