#include "journal/runjournal.h"
#include "journal/window/historywindow.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QLabel>
#include <QTimer>

// The journal of runs in the main window: the day's count under "开始申请",
// and the "申请记录" window.

namespace {

// Another program's run (a timer's) and the platform's midnight change the
// count too; a look once a minute costs a millisecond.
constexpr int kCountRefreshMs = 60 * 1000;

} // namespace

void MainWindow::show_today_count()
{
    if (!today_count) {
        // Between "开始申请" and the sort buttons, in the operation panel.
        today_count = new QLabel(groupBox_4);
        today_count->setObjectName(QStringLiteral("today_count"));
        today_count->setGeometry(10, 363, 88, 22);
        today_count->setAlignment(Qt::AlignCenter);
        today_count->setAccessibleName(QStringLiteral("今日成功申请数"));
        today_count->show();
        auto *refresh = new QTimer(today_count);
        connect(refresh, &QTimer::timeout, this, &MainWindow::show_today_count);
        refresh->start(kCountRefreshMs);
    }
    const Result<int> used = journal::today_successes(QDir::currentPath());
    today_count->setText(used ? QStringLiteral("今日 %1/%2").arg(*used).arg(journal::kDailyLimit)
                              : QStringLiteral("今日 ?/%1").arg(journal::kDailyLimit));
    today_count->setToolTip(used ? QStringLiteral("今日（北京时间）已成功申请 %1 项，平台每天最多接受 %2 项")
                                       .arg(*used)
                                       .arg(journal::kDailyLimit)
                                 : journal::day_count_line(used));
    today_count->setAccessibleDescription(today_count->toolTip());
}

void MainWindow::show_history()
{
    // One window, opened again where it is.
    auto *history = findChild<HistoryWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (history) {
        history->reload();
    } else {
        history = new HistoryWindow(QDir::currentPath(), this);
        connect(history, &HistoryWindow::message, this, &MainWindow::printf);
    }
    history->show();
    history->raise();
    history->activateWindow();
}
