/*
 * Implements the apply command. read_options checks the selection, format, notification and --max
 * options. execute runs apply and, unless the run was interrupted, was a usage error or was a dry
 * run, sends a report built from the notify::RunEnd that apply fills in. apply fetches the list
 * and then either prints the first N offers or hands the entries to an ApplyProduct worker. It
 * collects the worker's signals on this thread and turns the outcome into an exit status through
 * failed or run_status.
 */
#include "cli/applycommand.h"

#include "apply/applylist.h"
#include "apply/applyproduct.h"
#include "cli/fetchcommand.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "journal/runjournal.h"
#include "notify/daycount.h"
#include "notify/report.h"

#include "session/cookiefile.h"
#include "textdisplay.h"

#include <QCommandLineParser>
#include <QDir>

#include <optional>

namespace cli {

ApplyCommand::ApplyCommand()
    : m_maxOption(QStringLiteral("max"),
                  QStringLiteral("最多申请列表中的前 N 项（1 到 %1，默认 %1：平台每天最多接受的申请数）。")
                      .arg(ApplyProduct::kRunLimit),
                  QStringLiteral("N"), QString::number(ApplyProduct::kRunLimit)),
      m_dryRunOption(QStringLiteral("dry-run"),
                     QStringLiteral("只列出将要申请的商品（按 --format），不收藏店铺、不申请。")),
      m_formatOption(format_option()),
      m_ignoreHistoryOption(QStringLiteral("ignore-history"),
                            QStringLiteral("不看申请记录中今天已成功申请的数目，照样最多申请 N 项"
                                           "（例如在手机上申请过之后，你自己清楚还剩几项时）。"))
{
}

QString ApplyCommand::description() const
{
    return QStringLiteral("获取列表（同 fetch），然后与窗口的“开始申请”相同：按列表顺序，对前 N 项先收藏店铺\n"
                          "再申请试用，把窗口日志中的同样消息按同样顺序写到标准输出。平台要求验证或暂停时立即停止，\n"
                          "不再发出任何请求。\n\n"
                          "退出码 0 表示尝试的每个商品都申请成功，或被平台按规则拒绝（已达今日上限、已申请过）；\n"
                          "有商品因身份信息失效未能申请为 1；平台要求验证或暂停、没有回应、服务器出错、\n"
                          "回应无法识别或其它原因申请未完成为 2。\n\n"
                          "每次申请都记入同一文件夹的 history.sqlite（用 history 命令查看）。开始申请前先数一数\n"
                          "今天（北京时间）各次申请中已成功的数目：已满 15 项就不再申请，否则最多再申请剩下的数目。\n"
                          "输出的最后一行是今天已成功申请的数目。\n\n") +
           Selection::help_notes() + u'\n' + json_fields_help() + QStringLiteral("\n\n") + Notifying::help_notes();
}

QList<QCommandLineOption> ApplyCommand::options() const
{
    return m_selection.options() << m_maxOption << m_dryRunOption << m_formatOption << m_ignoreHistoryOption
                                 << m_notifying.options();
}

bool ApplyCommand::read_options(const QCommandLineParser &parser, QString *error)
{
    if (!m_selection.read(parser, error) || !read_format(parser, m_formatOption, &m_format, error) ||
        !m_notifying.read(parser, error))
        return false;
    bool ok = false;
    // The default is kRunLimit itself, so omitting --max always parses. Values such as "0", "abc"
    // or one above the limit are refused, quoting the text as typed.
    m_max = parser.value(m_maxOption).toInt(&ok);
    if (!ok || m_max < 1 || m_max > ApplyProduct::kRunLimit) {
        *error = QStringLiteral("--max 应为 1 到 %1 之间的整数，而不是“%2”")
                     .arg(ApplyProduct::kRunLimit)
                     .arg(parser.value(m_maxOption));
        return false;
    }
    m_dryRun = parser.isSet(m_dryRunOption);
    m_ignoreHistory = parser.isSet(m_ignoreHistoryOption);
    return true;
}

int ApplyCommand::execute(Context &context)
{
    notify::RunEnd end;
    const int status = apply(context, &end);
    // Ctrl+C means someone is there; a dry run applies for nothing.
    if (status != Interrupted && status != Usage && !m_dryRun && m_notifying.wanted()) {
        end.folder = QDir::currentPath();
        // apply sets this only after a run whose journal count could be read. After a failed fetch
        // or a failed read, it is counted here from the same folder.
        if (!end.todaySuccesses)
            end.todaySuccesses = notify::today_successes(end.folder);
        m_notifying.tell(context, notify::run_report(end));
    }
    return status;
}

int ApplyCommand::apply(Context &context, notify::RunEnd *end)
{
    OfferList offers;
    const int status = m_selection.fetch(context, &offers);
    if (status != Ok) {
        end->stopped = context.out.last_failure();
        end->loggedOut = status == LoggedOut;
        return status;
    }

    if (m_dryRun) {
        // offers.mid(0, m_max) gives fewer lines when the list is shorter, and nothing is applied
        // for.
        for (const QString &line : offer_lines(offers.mid(0, m_max), m_format))
            context.out.result(line);
        return Ok;
    }

    // The whole list, as the window hands it over, unless fewer are asked
    // for: the run itself stops at its limit and says so.
    QVector<ApplyEntry> entries = apply_entries(offers);
    // With m_max equal to kRunLimit the list stays whole and the worker enforces its own limit.
    // For example, --max 3 on 40 entries trims the list to 3.
    if (m_max < ApplyProduct::kRunLimit && entries.size() > m_max)
        entries.resize(m_max);
    end->offers = int(entries.size());

    context.out.result(kRunStartMessage);
    ApplyProduct worker(entries);
    worker.set_journal(journal::Origin::CommandLine, m_ignoreHistory);
    QString stopped;
    // Connections to a receiver on this thread deliver the worker's signals queued and in order.
    // The lambdas capture locals by reference, so they must not run after apply returns.
    QObject receiver; // on this thread: the worker's messages come here queued, in order
    QObject::connect(&worker, &ApplyProduct::singal_apply, &receiver,
                     [&](const QString &text) { context.out.result(text); });
    QObject::connect(&worker, &ApplyProduct::singal_stopped, &receiver, [&](const QString &text) { stopped = text; });
    QObject::connect(&worker, &ApplyProduct::singal_journal, &receiver,
                     [&](const QString &text) { context.out.failure(text); });
    // Holds the entry whose request went out without an answer. It is read only when the run was
    // interrupted.
    std::optional<ApplyEntry> unanswered;
    QObject::connect(&worker, &ApplyProduct::singal_unanswered, &receiver,
                     [&](const QString &id, const QString &title) {
                         unanswered = ApplyEntry{id, title};
                     });
    context.interrupt.run(worker);
    end->summary = worker.summary();
    // An interrupted run returns before the day count and run_status, and execute then sends no
    // report.
    if (context.interrupt.requested()) {
        // Its request went out: the platform acts on what it received, whether
        // or not anyone waits for the answer.
        if (unanswered) {
            context.out.failure(QStringLiteral("申请“%1”（商品 id %2）的请求已发出，中断时没有等到回应：平台可能已经"
                                               "受理，请在淘宝试用的“我的试用”中查看")
                                    .arg(textdisplay::shown_name(unanswered->title), unanswered->id));
        }
        return Interrupted;
    }
    // The day's count across runs, this one's included, where a timer's log ends.
    const Result<int> today = journal::today_successes(QDir::currentPath());
    context.out.result(journal::day_count_line(today));
    if (today)
        end->todaySuccesses = today.value();
    // A stop reported by the worker takes precedence over the summary; failed derives the exit
    // status from its text.
    if (!stopped.isEmpty()) {
        const int code = failed(context, stopped);
        end->stopped = context.out.last_failure();
        end->loggedOut = code == LoggedOut;
        return code;
    }
    return run_status(context, worker.summary());
}

int run_status(Context &context, const RunSummary &run)
{
    // Done only when every offer tried got its answer: applied, or refused by the platform's rules.
    if (!run.platformStop.isEmpty()) {
        context.out.failure(one_line(run.platformStop));
        return Failed;
    }
    // Checked after a platform stop and before unfinished offers. A run with 2 expired sessions
    // and 1 unfinished offer therefore exits LoggedOut.
    if (run.sessionGone > 0) {
        context.out.failure(
            QStringLiteral("有 %1 个商品因身份信息失效未能申请，请重新登陆后再试").arg(run.sessionGone));
        return LoggedOut;
    }
    if (run.unfinished > 0) {
        context.out.failure(QStringLiteral("有 %1 个商品申请未完成，原因见上面的输出").arg(run.unfinished));
        return Failed;
    }
    // Reached when nothing was stopped, expired or left unfinished, including a run that tried no
    // offer.
    return Ok;
}

} // namespace cli
