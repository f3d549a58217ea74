// The demo program: Quorbel against the local platform simulator, so that
// every feature can be tried offline. It takes the simulator's information
// file (written by sim/simulator.py --info-file) as its one argument, points
// the program's base addresses at the simulator and trusts exactly its
// certificate, in the embedded browser too. It works in a folder of its own
// (demo_folder()), whatever folder it is started in.

#include "platform.h"
#include "schedule/schedule.h"
#include "simulatorinfo.h"
#include "window/mainwindow.h"
#include "window/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

int failed(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        return failed(QStringLiteral("用法：%1 模拟器信息文件（sim/simulator.py --info-file 写下的 JSON）")
                          .arg(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()));
    }
    SimulatorInfo info;
    QString error;
    const QString infoPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (!read_simulator_info(infoPath, &info, &error))
        return failed(error);

    // The browser trusts the simulator's own key and nothing else beyond its
    // usual roots; this must be in place before the browser starts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --ignore-certificate-errors-spki-list=" + info.spki.toLatin1();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    if (!platform::use_other_platform(info.base, info.ca, &error))
        return failed(error);
    if (!info.domain.isEmpty())
        platform::use_other_cookie_domain(info.domain); // where browsers keep the simulator's cookies
    // "每日自动申请…" schedules the command-line demo, against the same simulator.
    schedule::set_program({QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorbel-cli-demo")),
                           {QStringLiteral("--platform-info"), infoPath}});
    const QString folder = demo_folder(&error);
    if (folder.isEmpty())
        return failed(error);
    if (!QDir::setCurrent(folder))
        return failed(QStringLiteral("无法进入演示文件夹 %1").arg(folder));
    // Told apart from the product at a glance: the same window, against the
    // simulator on this machine.
    MainWindow window;
    window.setWindowTitle(window.windowTitle() + QStringLiteral(" — 演示（本机的平台模拟器）"));
    window.show();
    return app.exec();
}
