#include "apply/applylist.h"
#include "apply/applyproduct.h"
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

} // namespace

void MainWindow::start_apply()
{
    // A second run over the same list would apply for every offer twice and
    // waste the day's places.
    if (apply_thread && apply_thread->isRunning()) {
        printf(QStringLiteral("申请正在进行中，请等待本次申请结束"));
        return;
    }
    printf(kRunStartMessage);
    // From the list, not the table: in its last sort order, rows removed from the table included.
    auto *worker = new ApplyProduct(apply_entries(filtrated_items));
    apply_thread = worker;
    connect(worker, &ApplyProduct::singal_apply, this, &MainWindow::printf);
    watch_run(worker);
    tell_end(worker, Ui_MainWindow::statusBar);
    workers::adopt(worker);
    worker->start();
}

void MainWindow::apply(const QString &product_id, const QString &product_title)
{
    auto *worker = new ApplyProduct({{product_id, product_title}});
    apply_it = worker;
    connect(worker, &ApplyProduct::singal_apply, this, &MainWindow::printf);
    watch_run(worker);
    tell_end(worker, Ui_MainWindow::statusBar);
    workers::adopt(worker);
    worker->start();
}
