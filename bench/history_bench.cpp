// Journal benchmark: a history.sqlite of 100,000 gateway calls (and one of a
// year's daily use, 11,000), then, on Qt's offscreen platform, the "申请记录"
// window: opened and shown to its first paint, a day filter, a title search,
// a jump to the last row, the CSV export of every call; and the core's parts a
// run pays: the day's count, and a run's record opened (with its check of the
// whole file), written (30 calls, each its own transaction) and ended.
// Median of several runs each.
//
// Usage: history_bench [--calls 100000] [--runs 7]   (bench/history.sh builds and runs it)

#include "journal/historymodel.h"
#include "journal/runjournal.h"
#include "journal/window/historywindow.h"
#include "journalsupport.h"
#include "window/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs `task`, then the event processing it leaves (layout, the first paint); ms.
double timed(const std::function<void()> &task)
{
    QElapsedTimer t;
    t.start();
    task();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Measure
{
    const char *name;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char *argv[])
{
    int calls = 100000;
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--calls") == 0)
            calls = QByteArray(argv[i + 1]).toInt();
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = QByteArray(argv[i + 1]).toInt();
    }
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();

    std::printf("Journal of %d gateway calls (%d runs of 30) over a year, and of a year's daily use (11,000).\n"
                "Median of %d runs, on Qt's offscreen platform; every timing includes the event processing\n"
                "after it (the view's layout and first paint).\n\n",
                calls, (calls + 29) / 30, runs);
    for (const int size : {calls, 11000}) {
        QTemporaryDir folder;
        QElapsedTimer made;
        made.start();
        if (!bench::make_journal(folder.path(), size))
            return 1;
        const double makeMs = double(made.elapsed());
        const qint64 bytes = QFileInfo(folder.filePath(journal::kFileName)).size();

        std::vector<Measure> m{{"window opened, shown, first paint", {}},
                               {"filter \"最近 30 天\"", {}},
                               {"filter \"今天\"", {}},
                               {"title search \"面膜\" (all days)", {}},
                               {"jump to the last row", {}},
                               {"CSV export of every call", {}},
                               {"the day's count (journal::today_successes)", {}},
                               {"a run's record: open and check, 30 calls, end", {}}};
        int shownRows = 0, foundRows = 0;
        qint64 csvBytes = 0;
        for (int r = 0; r < runs; ++r) {
            HistoryWindow *w = nullptr;
            m[0].ms.push_back(timed([&] {
                w = new HistoryWindow(folder.path());
                w->show();
            }));
            shownRows = w->model()->rowCount();
            m[1].ms.push_back(timed([&] {
                w->range()->setCurrentIndex(HistoryWindow::LastMonth);
                emit w->range()->activated(HistoryWindow::LastMonth);
            }));
            m[2].ms.push_back(timed([&] {
                w->range()->setCurrentIndex(HistoryWindow::Today);
                emit w->range()->activated(HistoryWindow::Today);
            }));
            m[3].ms.push_back(timed([&] {
                w->range()->setCurrentIndex(HistoryWindow::All);
                emit w->range()->activated(HistoryWindow::All);
                w->search()->setText(QStringLiteral("面膜"));
                emit w->search()->returnPressed();
            }));
            foundRows = w->model()->rowCount();
            w->search()->clear();
            emit w->search()->returnPressed();
            m[4].ms.push_back(timed([&] { w->table()->scrollToBottom(); }));
            const QString csv = folder.filePath(QStringLiteral("export.csv"));
            m[5].ms.push_back(timed([&] {
                if (!w->export_csv(csv))
                    std::fprintf(stderr, "export failed\n");
            }));
            csvBytes = QFileInfo(csv).size();
            delete w;
            m[6].ms.push_back(timed([&] {
                if (!journal::today_successes(folder.path()))
                    std::fprintf(stderr, "count failed\n");
            }));
            m[7].ms.push_back(timed([&] {
                journal::RunJournal record(folder.path(), journal::Origin::CommandLine, 15,
                                           [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
                (void)record.allowance(15);
                for (int i = 0; i < 30; ++i) {
                    journal::Call call;
                    call.offerId = QString::number(7000000000LL + i);
                    call.title = QStringLiteral("基准商品");
                    call.step = i % 2 ? journal::Step::Apply : journal::Step::FollowShop;
                    call.outcome = journal::Outcome::Refused;
                    call.sentMs = journal::system_now();
                    record.record(call);
                }
                record.end(journal::Ending::Done);
            }));
        }
        std::printf("%d calls (%.1f MiB, made in %.0f ms): %d rows shown, %d found by the search, CSV %.1f MiB\n", size,
                    bytes / 1048576.0, makeMs, shownRows, foundRows, csvBytes / 1048576.0);
        for (const Measure &x : m)
            std::printf("  %-48s %9.1f ms\n", x.name, median(x.ms));
        if (size == calls) {
            const double open = median(m[0].ms);
            std::printf("  goal: opens well under a second at %d calls: %.0f ms  %s\n", calls, open,
                        open < 300 ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    return 0;
}
