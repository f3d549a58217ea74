// Random use of the main window while the platform holds offer pictures back:
// clicks on rows, arrow keys, sort clicks, typing in a keyword box, the row
// menu opened and dismissed, fetches, and pauses long enough for a held
// picture to reach its time limit. How long each input keeps the GUI thread,
// and a heartbeat timer there, give the longest time the window could not
// take input. At the end the window is closed with a picture download still
// waiting, as a user quits. "检测状态", which waits on the GUI thread by
// design, is never pressed.
//
//     responsiveness_bench [--seconds N] [--seed S]

#include "benchsupport.h"

#include "catalogue/window/offercells.h"
#include "net/httpclient.h"
#include "platform.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kHeartbeatMs = 5;

// The gaps between the GUI thread's turns of its event loop: an input event
// arriving in a gap waits until its end.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kHeartbeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                gapsMs.push_back(double(now - m_last) / 1e6);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = -1;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    std::vector<double> gapsMs;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
};

// Calls `shown` with each menu as it is shown, while it lives.
class MenuWatch : public QObject
{
public:
    explicit MenuWatch(std::function<void(QMenu *)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~MenuWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *menu = qobject_cast<QMenu *>(watched))
                m_shown(menu);
        }
        return false;
    }

private:
    std::function<void(QMenu *)> m_shown;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

QString picture_path(const MainWindow &w, int row)
{
    const QString address = offercells::picture(w.tableWidget, row);
    return address.isEmpty() ? QString() : QUrl(address).path();
}

} // namespace

int main(int argc, char *argv[])
{
    int seconds = 180;
    quint32 seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--seed") == 0)
            seed = QByteArray(argv[i + 1]).toUInt();
    }
    if (seconds < 1) {
        std::fprintf(stderr, "usage: responsiveness_bench [--seconds N] [--seed S]\n");
        return 2;
    }

    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    ScratchDir scratch; // config.ini, cookie.txt and the icons
    Simulator sim;
    if (!bench::start_simulator(sim))
        return 1;
    write_cookie_file(sim.new_session(QStringLiteral("bench")));
    QRandomGenerator random(seed);

    MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // Three leaves of 面部护理: 40, 45 and some more offers.
    QTreeWidgetItem *group = w.treeWidget->topLevelItem(0);
    for (int leaf : {1, 2, 3})
        group->child(leaf)->setCheckState(0, Qt::Checked);
    const auto fetched = [&] { return w.textBrowser->toPlainText().count(QStringLiteral("获取信息完毕")); };
    w.pushButton_3->click();
    if (!QTest::qWaitFor([&] { return fetched() == 1; }, 60000) || w.tableWidget->rowCount() == 0) {
        std::fprintf(stderr, "the first fetch did not deliver\n");
        return 1;
    }

    // Most pictures are held back by the platform (2 to 30 s, past the
    // preview's 10 s limit), some connections are cut, some answers are no
    // pictures; the rest come at once.
    const int rows = w.tableWidget->rowCount();
    int held = 0, cut = 0, garbage = 0;
    QStringList heldPaths;
    for (int r = 0; r < rows; ++r) {
        const QString path = picture_path(w, r);
        const int dice = random.bounded(100);
        if (dice < 60) {
            // The first one is held for the whole run: the window quits while it waits.
            sim.fault(path, QStringLiteral("delay"),
                      {{QStringLiteral("seconds"), held == 0 ? seconds + 60 : 2 + random.bounded(28)}});
            heldPaths << path;
            ++held;
        } else if (dice < 67) {
            sim.fault(path, QStringLiteral("close"));
            ++cut;
        } else if (dice < 72) {
            sim.fault(path, QStringLiteral("garbage"));
            ++garbage;
        }
    }

    std::map<QString, int> done;
    std::map<QString, double> slowestMs; // the longest one action kept the GUI thread
    // Each action is one input: the next can be taken only once it has been
    // handled, so its time on the GUI thread is a wait for input.
    const auto record = [&](const QString &kind, double ms) {
        ++done[kind];
        slowestMs[kind] = std::max(slowestMs[kind], ms);
    };
    const auto act = [&](const QString &kind, const std::function<void()> &action) {
        QElapsedTimer t;
        t.start();
        action();
        record(kind, double(t.nsecsElapsed()) / 1e6);
    };
    const auto click_row = [&](int row, Qt::MouseButton button) {
        QTableWidgetItem *cell = w.tableWidget->item(row, 0);
        w.tableWidget->scrollToItem(cell);
        const QPoint at = w.tableWidget->visualItemRect(cell).center();
        QTest::mouseClick(w.tableWidget->viewport(), button, Qt::NoModifier, at);
        return at;
    };

    Heartbeat heartbeat;
    QElapsedTimer running;
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (running.elapsed() >= qint64(seconds) * 1000) {
            QCoreApplication::exit(0);
            return;
        }
        int next = 20 + int(random.bounded(180)); // ms to the next action
        const int n = w.tableWidget->rowCount();
        const int dice = random.bounded(1000);
        if (n == 0) {
            // a fetch that found nothing: wait for the next
        } else if (dice < 400) {
            act(QStringLiteral("row clicked"), [&] { click_row(random.bounded(n), Qt::LeftButton); });
        } else if (dice < 550) {
            act(QStringLiteral("arrow key"),
                [&] { QTest::keyClick(w.tableWidget, random.bounded(2) ? Qt::Key_Down : Qt::Key_Up); });
        } else if (dice < 650) {
            QAbstractButton *sort = w.buttonGroup->buttons().at(random.bounded(w.buttonGroup->buttons().size()));
            act(QStringLiteral("sort click"), [&] { QTest::mouseClick(sort, Qt::LeftButton); });
        } else if (dice < 780) {
            // The exclude box, its switch off: the list stays as it is.
            act(QStringLiteral("key typed"), [&] {
                if (w.textEdit_2->toPlainText().size() > 12 || random.bounded(3) == 0)
                    QTest::keyClick(w.textEdit_2, Qt::Key_Backspace);
                else
                    QTest::keyClicks(w.textEdit_2, QStringLiteral("x"));
            });
        } else if (dice < 900) {
            // The real right-click: the press selects the row, the request
            // opens the menu, which the user dismisses a little later.
            const int row = random.bounded(n);
            QPoint at;
            act(QStringLiteral("row right-clicked"), [&] { at = click_row(row, Qt::RightButton); });
            // The time until the menu shows, without the time it stays open
            // (its own event loop runs then).
            QElapsedTimer open;
            const int stayMs = 50 + int(random.bounded(250));
            MenuWatch watch([&](QMenu *menu) {
                open.start();
                QTimer::singleShot(stayMs, menu, [menu] { QTest::keyClick(menu, Qt::Key_Escape); });
            });
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, w.tableWidget->viewport()->mapToGlobal(at));
            QElapsedTimer all;
            all.start();
            QApplication::sendEvent(w.tableWidget->viewport(), &request); // returns once it has closed
            record(QStringLiteral("row menu shown"),
                   double(all.nsecsElapsed() - (open.isValid() ? open.nsecsElapsed() : 0)) / 1e6);
        } else if (dice < 940) {
            act(QStringLiteral("fetch started"), [&] { QTest::mouseClick(w.pushButton_3, Qt::LeftButton); });
        } else if (dice < 955) {
            ++done[QStringLiteral("pause (2-12 s)")];
            next = 2000 + int(random.bounded(10000));
        } else {
            act(QStringLiteral("row clicked"), [&] { click_row(random.bounded(n), Qt::LeftButton); });
        }
        driver.start(next);
    });

    heartbeat.start();
    running.start();
    driver.start(0);
    app.exec();
    heartbeat.stop();

    // What the log says about pictures.
    const QString log = w.textBrowser->toPlainText();
    const int failedLines = log.count(QStringLiteral("商品图片获取失败"));
    const int notPictures = log.count(QStringLiteral("商品图片无法显示"));

    // Quitting as a user does, with a picture download still waiting.
    for (int r = 0; r < w.tableWidget->rowCount() && !heldPaths.isEmpty(); ++r) {
        if (picture_path(w, r) == heldPaths.first()) {
            click_row(r, Qt::LeftButton);
            break;
        }
    }
    QTest::qWait(300);
    const int waiting = workers::alive();
    QElapsedTimer quitting;
    quitting.start();
    w.close();
    workers::stop_all(); // what aboutToQuit runs
    const qint64 quitMs = quitting.elapsed();

    int actions = 0;
    for (const auto &d : done)
        actions += d.first.startsWith(QLatin1String("pause")) ? 0 : d.second;
    std::printf("Random use of the main window for %d s (seed %u), %d offers in the table\n", seconds, seed, rows);
    std::printf("pictures: %d held back 2-30 s, %d cut off, %d not pictures, %d as usual\n", held, cut, garbage,
                rows - held - cut - garbage);
    std::printf("\n%-18s %8s %22s\n", "action", "count", "longest on GUI thread");
    for (const auto &d : done) {
        if (d.first.startsWith(QLatin1String("pause")))
            std::printf("%-18s %8d %22s\n", qPrintable(d.first), d.second, "-");
        else
            std::printf("%-18s %8d %19.1f ms\n", qPrintable(d.first), d.second, slowestMs[d.first]);
    }
    const std::vector<double> &gaps = heartbeat.gapsMs;
    const double longestGap = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    double longestAction = 0;
    for (const auto &slowest : slowestMs)
        longestAction = std::max(longestAction, slowest.second);
    const double longest = std::max(longestGap, longestAction);
    const long over100 = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100; });
    const long over500 = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 500; });
    std::printf("\n%d actions; event loop turns timed: %zu (heartbeat every %d ms)\n", actions, gaps.size(),
                kHeartbeatMs);
    std::printf("longest wait for input:   %8.1f ms   (goal: at most 500 ms)\n", longest);
    std::printf("  longest action:         %8.1f ms\n", longestAction);
    std::printf("  longest event loop gap: %8.1f ms   (99.9th percentile %.1f ms, 99th %.1f ms, median %.1f ms)\n",
                longestGap, percentile(gaps, 0.999), percentile(gaps, 0.99), percentile(gaps, 0.5));
    std::printf("  gaps over 100 ms: %ld, over 500 ms: %ld\n", over100, over500);
    std::printf("log: %d picture downloads failed, %d answers were no pictures\n", failedLines, notPictures);
    std::printf("quit with %d workers still running (picture downloads, fetches): %lld ms, %d left\n", waiting, quitMs,
                workers::alive());
    return 0;
}
