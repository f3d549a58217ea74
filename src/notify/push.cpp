/*
 * Sends a Report through the apprise program found on PATH. push() keeps the usable URLs once each
 * and writes them into an owner-only file in a fresh temporary folder. It hands apprise that file,
 * with the report's body on standard input, then polls until apprise exits, the time limit passes
 * or the thread is asked to stop. PushWorker runs push() on its own thread and turns its outcome
 * into one line for pushed.
 */
#include "notify/push.h"

#include "localfile.h"
#include "notify/report.h"
#include "settingsfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace notify {

const int kPushTimeLimitMs = 30000;
const char kUrlsVariable[] = "QUORBEL_NOTIFY_URLS";

namespace {

const QString kAdvice = QStringLiteral("请检查“通知设置”中的地址和网络");

// apprise's kinds of message, which some services show as a colour or an icon.
QString kind(Need need)
{
    // Need::Nothing maps to "info" and Retry to "warning"; LogIn and Verify leave the switch and
    // get "failure", as would any value outside the enumeration.
    switch (need) {
    case Need::Nothing:
        return QStringLiteral("info");
    case Need::Retry:
        return QStringLiteral("warning");
    case Need::LogIn:
    case Need::Verify:
        break;
    }
    return QStringLiteral("failure");
}

// Where the URLs file goes: the user's own runtime folder (memory only,
// emptied at logout) when there is one, else the temporary folder.
QString scratch_base()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    return QDir::tempPath();
}

} // namespace

QString masked_url(const QString &url)
{
    const int end = url.indexOf(QStringLiteral("://"));
    return (end > 0 ? url.left(end) : QStringLiteral("?")) + QStringLiteral("://…");
}

QString masked_urls(const QStringList &urls)
{
    QStringList shown;
    for (const QString &url : urls)
        shown << masked_url(url);
    return shown.join(QStringLiteral("、"));
}

QStringList urls_from_environment(int *refused)
{
    QStringList urls;
    int bad = 0;
    const QString value = qEnvironmentVariable(kUrlsVariable);
    // Words are split on runs of whitespace with empty pieces skipped, so leading, trailing or
    // doubled blanks add nothing; each word that fails is_notify_url is counted rather than kept.
    for (const QString &word : value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (settingsfile::is_notify_url(word))
            urls << word;
        else
            ++bad;
    }
    if (refused)
        *refused = bad;
    return urls;
}

QStringList usable_urls(const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls) {
        // contains() lets the first occurrence win, keeping the order of first appearance: [a, b,
        // a] gives [a, b].
        if (settingsfile::is_notify_url(url) && !out.contains(url))
            out << url;
    }
    return out;
}

Done push(const QStringList &urls, const Report &report, int timeLimitMs)
{
    const QStringList targets = usable_urls(urls);
    if (targets.isEmpty())
        return Done();
    const QString where = masked_urls(targets);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("apprise"));
    if (program.isEmpty()) {
        return Failure(QStringLiteral("推送通知（%1）失败：找不到 apprise 程序").arg(where),
                       QStringLiteral("请安装 Debian 的 apprise 软件包（sudo apt install apprise）"));
    }

    // apprise's own configuration form: one URL a line. Owner-only, in a
    // folder only the owner may enter, removed when this function returns.
    QTemporaryDir folder(QDir(scratch_base()).filePath(QStringLiteral("quorbel-notify-XXXXXX")));
    if (!folder.isValid())
        return Failure(QStringLiteral("推送通知（%1）失败：无法创建临时文件夹").arg(where),
                       QStringLiteral("请检查临时文件夹能否写入"));
    const QString file = folder.filePath(QStringLiteral("urls.txt"));
    QString reason;
    // Lines are joined with newlines and a final newline is added: two URLs give "u1\nu2\n".
    if (!localfile::replace_whole(file, targets.join(u'\n').toUtf8() + '\n', localfile::Access::OwnerOnly, &reason))
        return Failure(QStringLiteral("推送通知（%1）失败：无法写入临时文件（%2）").arg(where, reason),
                       QStringLiteral("请检查临时文件夹能否写入"));

    QProcess apprise;
    apprise.setProgram(program);
    apprise.setArguments({QStringLiteral("--config"), file, QStringLiteral("--title"), report.title,
                          QStringLiteral("--notification-type"), kind(report.need)});
    // What it says names services, and may name a URL's parts: never shown.
    apprise.setStandardOutputFile(QProcess::nullDevice());
    apprise.setStandardErrorFile(QProcess::nullDevice());
    apprise.start();
    if (!apprise.waitForStarted(5000)) {
        return Failure(QStringLiteral("推送通知（%1）失败：无法启动 %2").arg(where, program),
                       QStringLiteral("请检查 apprise 是否安装完整（sudo apt install --reinstall apprise）"));
    }
    apprise.write(report.body().toUtf8());
    // Closing the write channel sends end-of-file, so apprise sees the body as complete.
    apprise.closeWriteChannel();

    QElapsedTimer clock;
    clock.start();
    // Waiting in 100 ms slices lets the loop check the time limit and interruption between slices
    // instead of blocking for the whole limit. waitForFinished also returns false once the process
    // is no longer running; the state check below turns that into a break, so the exit status is
    // judged at once rather than after the limit.
    while (!apprise.waitForFinished(100)) {
        const bool late = clock.elapsed() >= timeLimitMs;
        const bool stop = QThread::currentThread()->isInterruptionRequested();
        if (late || stop || apprise.state() == QProcess::NotRunning) {
            // A process still running is killed and given up to 5 seconds to end; when both a stop
            // request and the deadline hold, the interruption message is the one returned.
            if (apprise.state() != QProcess::NotRunning) {
                apprise.kill();
                apprise.waitForFinished(5000);
            }
            if (stop)
                return Failure(QStringLiteral("推送通知（%1）已中断").arg(where));
            if (late) {
                return Failure(
                    QStringLiteral("推送通知（%1）失败：apprise %2 秒内没有送完").arg(where).arg(timeLimitMs / 1000),
                    kAdvice);
            }
            break;
        }
    }
    if (apprise.exitStatus() != QProcess::NormalExit)
        return Failure(QStringLiteral("推送通知（%1）失败：apprise 意外退出").arg(where), kAdvice);
    if (apprise.exitCode() != 0) {
        return Failure(
            QStringLiteral("推送通知（%1）失败：apprise 没有全部送达（退出码 %2）").arg(where).arg(apprise.exitCode()),
            kAdvice);
    }
    return Done();
}

PushWorker::PushWorker(const QStringList &urls, const Report &report, int timeLimitMs)
    : QThread(nullptr), m_urls(urls), m_report(report), m_timeLimitMs(timeLimitMs)
{
}

PushWorker::~PushWorker() = default;

void PushWorker::run()
{
    const Done done = push(m_urls, m_report, m_timeLimitMs);
    // On success the line names the same deduplicated URLs push() used, masked; on failure the
    // line comes from the failure through with_advice with an empty advice.
    if (done)
        emit pushed(true, QStringLiteral("通知已推送到 %1").arg(masked_urls(usable_urls(m_urls))));
    else
        emit pushed(false, done.failure().with_advice(QString()));
}

} // namespace notify
