#include "apply/applylist.h"
#include "apply/applyproduct.h"
#include "journal/journal.h"
#include "journal/window/historywindow.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QPointer>
#include <QStatusBar>

#include <memory>

// Starting application runs: for the whole offer list from "开始申请", and for
// one offer from the table's row menu.

namespace {

// The end of a run, or why it stopped, is also said in the status bar, where a
// screen reader hears it; the log pane says every step.
void tell_end(ApplyProduct *worker, QStatusBar *bar)
{
    auto stopped = std::make_shared<QString>();
    QObject::connect(worker, &ApplyProduct::singal_stopped, bar, [stopped](const QString &text) { *stopped = text; });
    QObject::connect(worker, &QThread::finished, bar, [run = QPointer<ApplyProduct>(worker), bar, stopped] {
        if (!stopped->isEmpty())
            bar->showMessage(*stopped);
        else if (run)
            bar->showMessage(run_end_line(run->summary()));
    });
}

// Whether a run is under way; a second one at once would spend the day's
// places twice and look to the platform like the burst its risk control
// watches for.
bool running(const QPointer<ApplyProduct> &worker) { return worker && worker->isRunning(); }

const QString kRunGoing = QStringLiteral("申请正在进行中，请等待本次申请结束");

} // namespace

void MainWindow::start_apply()
{
    if (running(apply_thread) || running(apply_it)) {
        printf(kRunGoing);
        return;
    }
    printf(kRunStartMessage);
    // From the list, not the table: in its last sort order, rows removed from the table included.
    auto *worker = new ApplyProduct(apply_entries(filtrated_items));
    apply_thread = worker;
    start_run(worker, journal::Origin::Window);
}

void MainWindow::apply(const QString &product_id, const QString &product_title)
{
    if (running(apply_thread) || running(apply_it)) {
        printf(kRunGoing);
        return;
    }
    auto *worker = new ApplyProduct({{product_id, product_title}});
    apply_it = worker;
    start_run(worker, journal::Origin::RowMenu);
}

void MainWindow::start_run(ApplyProduct *worker, journal::Origin origin)
{
    worker->set_journal(origin, false);
    connect(worker, &ApplyProduct::singal_apply, this, &MainWindow::printf);
    watch_run(worker);
    tell_end(worker, Ui_MainWindow::statusBar);
    connect(worker, &ApplyProduct::singal_journal, this, &MainWindow::printf);
    // The day's count, and an open history, once the run has its record.
    connect(worker, &QThread::finished, this, [this] {
        show_today_count();
        if (auto *history = findChild<HistoryWindow *>(QString(), Qt::FindDirectChildrenOnly);
            history && history->isVisible())
            history->reload();
    });
    workers::adopt(worker);
    worker->start();
}
