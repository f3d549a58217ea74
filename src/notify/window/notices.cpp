#include "apply/applyproduct.h"
#include "notify/daycount.h"
#include "notify/desktop.h"
#include "notify/push.h"
#include "notify/report.h"
#include "notify/window/notifydialog.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QDir>

#include <memory>
#include <utility>

// Telling the user how a run ended, from the window: a desktop notification
// while the window is not the active one (a click on it brings the window
// back), a push to the URLs of "通知设置…".

notify::Desktop *MainWindow::desktop()
{
    if (m_desktop)
        return m_desktop;
    m_desktop = new notify::Desktop(this);
    connect(m_desktop, &notify::Desktop::clicked, this, [this] {
        if (isMinimized())
            showNormal();
        show();
        raise();
        activateWindow();
    });
    connect(m_desktop, &notify::Desktop::failed, this, [this](const QString &line) {
        // A desktop without notifications stays so: said once.
        if (!std::exchange(m_desktopFailureSaid, true))
            printf(line);
    });
    return m_desktop;
}

void MainWindow::tell(const notify::Report &report, bool push)
{
    if (!notify::worth_telling(report, notify_setup))
        return;
    // Without a session bus there is no desktop to tell (a bare X server, a
    // window shown over ssh): nothing to say about it either.
    if (!isActiveWindow() && notify::has_session_bus())
        desktop()->send(report);
    if (push && !notify_setup.urls.isEmpty()) {
        auto *worker = new notify::PushWorker(notify_setup.urls, report);
        connect(worker, &notify::PushWorker::pushed, this, [this](bool, const QString &line) { printf(line); });
        workers::adopt(worker);
        worker->start();
    }
}

void MainWindow::watch_run(ApplyProduct *worker)
{
    // The worker is freed once it has finished: what it says is taken here, on its way.
    auto stopped = std::make_shared<QString>();
    connect(worker, &ApplyProduct::singal_stopped, this, [stopped](const QString &text) { *stopped = text; });
    connect(worker, &QThread::finished, this, [this, worker, stopped] {
        notify::RunEnd end;
        end.summary = worker->summary();
        end.offers = int(worker->apply_list.size());
        end.stopped = *stopped;
        end.loggedOut = !stopped->isEmpty(); // cookie.txt missing, unreadable, or without its token
        end.folder = QDir::currentPath();
        end.todaySuccesses = notify::today_successes(end.folder);
        tell(notify::run_report(end), true);
    });
}

void MainWindow::notify_settings()
{
    NotifyDialog dialog(notify_setup, desktop(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    notify_setup = dialog.settings();
    if (m_settingsKept) {
        // config.ini could not be read at start and is left alone this run.
        printf(QStringLiteral("通知设置只在本次运行中有效：%1 无法读取，没有保存，请修复或删除该文件后重新设置")
                   .arg(settingsfile::kFileName));
        return;
    }
    save_settings();
    printf(notify_setup.urls.isEmpty() ? QStringLiteral("通知设置已保存：不推送")
                                       : QStringLiteral("通知设置已保存：推送到 %1，%2")
                                             .arg(notify::masked_urls(notify_setup.urls),
                                                  notify_setup.onlyWhenNeeded ? QStringLiteral("只在需要处理时通知")
                                                                              : QStringLiteral("每次申请结束都通知")));
}
