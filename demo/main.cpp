// The demo program: Quorbel against the local platform simulator, so that
// every feature can be tried offline. It takes the simulator's information
// file (written by sim/simulator.py --info-file) as its one argument, points
// the program's base addresses at the simulator and trusts exactly its
// certificate, in the embedded browser too.

#include "platform.h"
#include "simulatorinfo.h"
#include "window/startup.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SIMULATOR-INFO.json\n", argv[0]);
        return 2;
    }
    SimulatorInfo info;
    QString error;
    if (!read_simulator_info(QString::fromLocal8Bit(argv[1]), &info, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    // The browser trusts the simulator's own key and nothing else beyond its
    // usual roots; this must be in place before the browser starts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --ignore-certificate-errors-spki-list=" + info.spki.toLatin1();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    if (!platform::use_other_platform(info.base, info.ca, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (!info.domain.isEmpty())
        platform::use_other_cookie_domain(info.domain); // where browsers keep the simulator's cookies
    return startup::run_main_window(app);
}
