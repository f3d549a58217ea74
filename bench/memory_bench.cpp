// Resident memory under repeated work, on the platform simulator:
//   memory_bench fetches [N]  "获取列表" N times in a row (default 50), each
//                             fetch of 10 pages of 40 offers plus 3 pages of
//                             applied offers filling the table;
//   memory_bench login [N]    the login window opened, its page loaded, and
//                             closed again, N times (default 20).
// Prints the resident memory (VmRSS) after the first round, after every tenth
// and after the last, and the growth from the first to the last, in KiB.

#include "benchsupport.h"
#include "platform.h"
#include "qtcompat.h"
#include "qtcompat_browser.h"
#include "session/window/loginwindow.h"
#include "session/window/mywebengineview.h"
#include "window/mainwindow.h"
#include "window/startup.h"
#include "workers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTimer>
#include <QWebEngineProfile>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

long resident_kib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Runs the event loop until `done` or `ms` have passed; false on time-out.
bool wait_for(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets deferred deletions and late events run for a while.
void settle(int ms)
{
    wait_for([] { return false; }, ms);
}

int report(const char *what, int rounds, const std::vector<long> &kib)
{
    std::printf("%s, %d rounds: resident memory\n", what, rounds);
    for (size_t i = 0; i < kib.size(); ++i) {
        const int round = i == 0 ? 1 : int(std::min<size_t>(i * 10, size_t(rounds)));
        std::printf("  after round %3d: %8ld KiB\n", round, kib[i]);
    }
    std::printf("  growth from the first round to the last: %+ld KiB (%+.1f MiB)\n", kib.back() - kib.front(),
                double(kib.back() - kib.front()) / 1024);
    return 0;
}

int fetches(int rounds, Simulator &sim)
{
    MainWindow w;
    w.show();
    QTreeWidgetItem *leaf = w.treeWidget->topLevelItem(0)->child(0);
    leaf->setCheckState(0, Qt::Checked);
    const QString query = w.choose_stata().value(0);
    const QByteArray catalogue = QStringLiteral(R"({"query":"%1","count":400})").arg(query).toUtf8();
    if (sim.control_raw(QStringLiteral("/__sim/catalogue"), catalogue).value(QStringLiteral("offers")).toInt() != 400 ||
        sim.control_raw(QStringLiteral("/__sim/applied"), R"({"count":30})").value(QStringLiteral("added")).toInt() !=
            30) {
        std::fprintf(stderr, "simulator catalogue not set\n");
        return 1;
    }
    std::vector<long> kib;
    int delivered = -1;
    int calls = 0;
    for (int round = 1; round <= rounds; ++round) {
        const int before = w.textBrowser->document()->blockCount();
        w.pushButton_3->click();
        if (!wait_for([&] { return workers::alive() == 0; }, 60000)) {
            std::fprintf(stderr, "fetch %d did not end\n", round);
            return 1;
        }
        settle(50);
        if (delivered < 0)
            delivered = w.filtrated_items.size();
        if (delivered < 300 || w.filtrated_items.size() != delivered ||
            w.textBrowser->document()->blockCount() <= before) {
            std::fprintf(stderr, "fetch %d delivered %d offers\n", round, int(w.filtrated_items.size()));
            return 1;
        }
        if (round == 1)
            calls = sim.requests().size();
        if (round == 1 || round % 10 == 0 || round == rounds)
            kib.push_back(resident_kib());
    }
    std::printf("each fetch: %d calls, %d offers in the table; the log pane keeps its lines\n", calls, delivered);
    return report("fetches (\"获取列表\")", rounds, kib);
}

LoginWindow *open_login_window(MainWindow &w)
{
    w.pushButton->click();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *login = qobject_cast<LoginWindow *>(top); login && login->isVisible())
            return login;
    }
    return nullptr;
}

int logins(int rounds)
{
    MainWindow w;
    w.show();
    std::vector<long> kib;
    for (int round = 1; round <= rounds; ++round) {
        LoginWindow *login = open_login_window(w);
        if (!login) {
            std::fprintf(stderr, "no login window\n");
            return 1;
        }
        bool loaded = false;
        QObject::connect(login->view(), &QWebEngineView::loadFinished, login, [&](bool ok) { loaded = ok; });
        if (!wait_for([&] { return loaded; }, 30000)) {
            std::fprintf(stderr, "login page %d did not load\n", round);
            return 1;
        }
        QPointer<LoginWindow> gone(login);
        login->close(); // deletes itself
        if (!wait_for([&] { return gone.isNull(); }, 10000)) {
            std::fprintf(stderr, "login window %d was not freed\n", round);
            return 1;
        }
        settle(500); // the page's own teardown in the browser
        if (round == 1 || round % 10 == 0 || round == rounds)
            kib.push_back(resident_kib());
    }
    return report("login window opened, loaded and closed", rounds, kib);
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("fetches");
    const int rounds = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : (mode == "login" ? 20 : 50);
    if (mode != "fetches" && mode != "login") {
        std::fprintf(stderr, "usage: memory_bench fetches|login [ROUNDS]\n");
        return 2;
    }
    ScratchDir scratch; // config.ini and cookie.txt go into this working folder
    // Started before the application: the embedded browser must learn its key by then.
    Simulator sim;
    QString error;
    std::fflush(stdout);
    const int savedOut = ::dup(1); // the simulator's address line goes to /dev/null
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    const bool started = sim.start(&error);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    if (!started) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    if (mode == "login") {
        // Headless, and trusting exactly the simulator's key, before the application exists.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-gpu --ignore-certificate-errors-spki-list=" + sim.spki().toLatin1());
        qputenv("QT_QUICK_BACKEND", "software");
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    QTemporaryDir profile;
    if (mode == "login")
        qtcompat::browser_profile()->setPersistentStoragePath(profile.path());
    if (!sim.become_platform(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    sim.config({{QStringLiteral("page_size"), 40}, {QStringLiteral("applied_page_size"), 10}});
    write_cookie_file(sim.new_session(QStringLiteral("bench")));
    return mode == "login" ? logins(rounds) : fetches(rounds, sim);
}
