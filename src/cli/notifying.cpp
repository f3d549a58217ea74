#include "cli/notifying.h"

#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "notify/desktop.h"
#include "notify/push.h"
#include "notify/report.h"
#include "settingsfile.h"

#include <QCommandLineParser>

namespace cli {

Notifying::Notifying()
    : m_notifyOption(
          QStringLiteral("notify"),
          QStringLiteral("结束后通知：发桌面通知（有桌面会话时），并推送到 config.ini 的 [notify] 中的地址。")),
      m_urlOption(
          QStringLiteral("notify-url"),
          QStringLiteral("结束后用 apprise 推送到这个地址（可多次给出），例如 ntfy://主题、tgram://令牌/聊天。"),
          QStringLiteral("URL"))
{
}

QList<QCommandLineOption> Notifying::options() const { return {m_notifyOption, m_urlOption}; }

bool Notifying::read(const QCommandLineParser &parser, QString *error)
{
    m_notify = parser.isSet(m_notifyOption);
    m_urls.clear();
    const QStringList given = parser.values(m_urlOption);
    for (int i = 0; i < given.size(); ++i) {
        // The value is never repeated: its token is a secret.
        if (!settingsfile::is_notify_url(given.at(i))) {
            *error =
                QStringLiteral("第 %1 个 --notify-url 不是通知地址（应为 服务名://…，例如 ntfy://主题）").arg(i + 1);
            return false;
        }
        m_urls << given.at(i);
    }
    return true;
}

bool Notifying::wanted() const
{
    return m_notify || !m_urls.isEmpty() || !qEnvironmentVariableIsEmpty(notify::kUrlsVariable);
}

void Notifying::tell(Context &context, const notify::Report &report) const
{
    if (!wanted())
        return;
    // When to tell, and the folder's own URLs. A file that cannot be read
    // leaves the defaults: told after every run, no URL of its own.
    const settingsfile::ReadResult settings = settingsfile::read(settingsfile::kFileName);
    if (!notify::worth_telling(report, settings.notify))
        return;
    if (m_notify) {
        const Result<uint> shown = notify::Desktop::send_now(report);
        if (!shown)
            context.out.failure(shown.failure().reason);
    }
    int refused = 0;
    QStringList urls =
        (m_notify ? settings.notify.urls : QStringList()) + m_urls + notify::urls_from_environment(&refused);
    if (refused > 0) {
        context.out.failure(QStringLiteral("环境变量 %1 中有 %2 项不是通知地址，已略过")
                                .arg(QString::fromLatin1(notify::kUrlsVariable))
                                .arg(refused));
    }
    urls = notify::usable_urls(urls);
    if (urls.isEmpty())
        return;
    notify::PushWorker worker(urls, report);
    bool ok = false;
    QString line;
    QObject receiver; // on this thread: the worker's signal comes here queued
    QObject::connect(&worker, &notify::PushWorker::pushed, &receiver, [&](bool done, const QString &text) {
        ok = done;
        line = text;
    });
    context.interrupt.run(worker);
    if (ok)
        context.out.progress(line);
    else if (!line.isEmpty())
        context.out.failure(line);
}

QString Notifying::help_notes()
{
    return QStringLiteral(
        "通知：--notify 发桌面通知（没有桌面会话时在标准错误说明一次），并推送到 config.ini 的 [notify] 中的\n"
        "地址；--notify-url 和环境变量 QUORBEL_NOTIFY_URLS（空格分隔）中的地址也推送。推送用 Debian 的\n"
        "apprise 程序。config.ini 的 [notify] when = needed 时，只在需要处理时通知（重新登陆、验证、\n"
        "申请没有完成）。通知不改变退出码。");
}

} // namespace cli
