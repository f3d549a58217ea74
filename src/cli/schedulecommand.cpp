/*
 * Implements the schedule command, which sets, shows or removes the daily apply run for the
 * current folder. read_options() must come first: it chooses exactly one action, and for --at it
 * checks the time and the apply options and turns them into the arguments forwarded to apply.
 * execute() then works on the current directory, which by then is the -C folder, and calls the
 * schedule module. Setting falls back to crontab lines when systemd is absent.
 */
#include "cli/schedulecommand.h"

#include "apply/applyproduct.h"
#include "cli/output.h"
#include "schedule/schedule.h"
#include "textdisplay.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

namespace cli {

namespace {

// The current folder in native separators, escaped like any shown name so it stays on one line.
QString folder_named() { return textdisplay::shown_name(QDir::toNativeSeparators(QDir::currentPath())); }

} // namespace

ScheduleCommand::ScheduleCommand()
    : m_atOption(QStringLiteral("at"),
                 QStringLiteral("每天在这个时间（时:分，例如 10:00）运行 apply，随机推迟至多 %1 分钟。")
                     .arg(schedule::kRandomDelayMinutes),
                 QStringLiteral("HH:MM")),
      m_showOption(QStringLiteral("show"), QStringLiteral("显示本文件夹的每日自动申请和下次运行的时间。")),
      m_removeOption(QStringLiteral("remove"), QStringLiteral("取消本文件夹的每日自动申请，删除它的两个单元文件。")),
      m_maxOption(QStringLiteral("max"),
                  QStringLiteral("每次最多申请列表中的前 N 项（1 到 %1，默认 %1）。").arg(ApplyProduct::kRunLimit),
                  QStringLiteral("N"))
{
}

QString ScheduleCommand::description() const
{
    return QStringLiteral(
               "每天定时运行 apply：为本文件夹（-C）写一个 systemd 用户服务和定时器（~/.config/systemd/user/），\n"
               "用 systemctl --user 重新载入并启用，然后显示下次运行的时间。关机时错过的运行在下次开机后补上\n"
               "（Persistent=true）。没有运行用户的 systemd 时，说明原因并在标准输出给出可以加进 crontab 的行\n"
               "（退出码 2）。再次 --at 会替换原来的设置。\n"
               "--notify-url 的地址写进服务的环境（单元文件只有你能读），不写在命令行上。\n"
               "--at 需要选择分类（--category 或 --all）；--keep、--exclude、--sort、--max 和 --notify 原样交给 apply。\n\n") +
           Selection::help_notes();
}

QList<QCommandLineOption> ScheduleCommand::options() const
{
    // The order matters: read_options() takes the first of m_notifying's options as the flag and
    // the last as the list of addresses.
    return QList<QCommandLineOption>{m_atOption, m_showOption, m_removeOption} << m_selection.options() << m_maxOption
                                                                               << m_notifying.options();
}

bool ScheduleCommand::read_options(const QCommandLineParser &parser, QString *error)
{
    // Counts how many of the three actions are set; zero or more than one is an error.
    const int actions =
        int(parser.isSet(m_atOption)) + int(parser.isSet(m_showOption)) + int(parser.isSet(m_removeOption));
    if (actions != 1) {
        *error = QStringLiteral("请给出 --at、--show 和 --remove 之一");
        return false;
    }
    if (!parser.isSet(m_atOption)) {
        m_action = parser.isSet(m_showOption) ? Action::Show : Action::Remove;
        // With --show or --remove, any other option that is set is rejected and named by its long
        // name.
        for (const QCommandLineOption &o : options()) {
            if (o.names() != m_showOption.names() && o.names() != m_removeOption.names() && parser.isSet(o)) {
                *error = QStringLiteral("选项 --%1 只能与 --at 一起使用").arg(o.names().constLast());
                return false;
            }
        }
        return true;
    }
    m_action = Action::Set;
    // The pattern allows one or two hour digits and exactly two minute digits. QTime then checks
    // the ranges: "7:05" is 07:05, "24:00" matches but is invalid, and "7:5" does not match.
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = time.match(parser.value(m_atOption));
    m_at = m.hasMatch() ? QTime(m.captured(1).toInt(), m.captured(2).toInt()) : QTime();
    if (!m_at.isValid()) {
        *error = QStringLiteral("--at 应为 时:分（00:00 到 23:59），而不是“%1”").arg(parser.value(m_atOption));
        return false;
    }
    // The same checks apply's own would make every day, made now.
    if (!m_selection.read(parser, error) || !m_notifying.read(parser, error))
        return false;
    // Cleared before rebuilding, so the list holds only this call's options.
    m_applyOptions.clear();
    // Flags are forwarded by long name only when set. Valued options are forwarded once per value,
    // so an option given twice becomes "--x a --x b".
    for (const QCommandLineOption &o : m_selection.options()) {
        const QString name = QStringLiteral("--") + o.names().constLast();
        if (o.valueName().isEmpty()) {
            if (parser.isSet(o))
                m_applyOptions << name;
            continue;
        }
        for (const QString &value : parser.values(o))
            m_applyOptions << name << value;
    }
    if (parser.isSet(m_maxOption)) {
        bool ok = false;
        // The number is forwarded as parsed, so "007" becomes "7"; "0", text and values above the
        // limit are rejected.
        const int max = parser.value(m_maxOption).toInt(&ok);
        if (!ok || max < 1 || max > ApplyProduct::kRunLimit) {
            *error = QStringLiteral("--max 应为 1 到 %1 之间的整数，而不是“%2”")
                         .arg(ApplyProduct::kRunLimit)
                         .arg(parser.value(m_maxOption));
            return false;
        }
        m_applyOptions << QStringLiteral("--max") << QString::number(max);
    }
    if (parser.isSet(m_notifying.options().constFirst()))
        m_applyOptions << QStringLiteral("--notify");
    // The addresses are kept apart from m_applyOptions and go into the plan's notifyUrls.
    m_urls = parser.values(m_notifying.options().constLast());
    return true;
}

int ScheduleCommand::execute(Context &context)
{
    // By now this is the -C folder, because the program changed into it before executing.
    const QString folder = QDir::currentPath();
    switch (m_action) {
    case Action::Set:
        return set(context);
    case Action::Show: {
        const std::optional<schedule::State> state = schedule::find(folder);
        // Having no schedule is not a failure: a message and status Ok.
        if (!state) {
            context.out.result(QStringLiteral("文件夹“%1”没有设置每日自动申请").arg(folder_named()));
            return Ok;
        }
        for (const QString &line : schedule::describe(*state))
            context.out.result(line);
        return Ok;
    }
    case Action::Remove: {
        // A failed removal ends with Failed. Otherwise `true` means a schedule was removed and
        // `false` means none was set; both end with Ok.
        const Result<bool> removed = schedule::remove(folder);
        if (!removed) {
            context.out.failure(removed.failure().with_advice(QString()));
            return Failed;
        }
        context.out.result(*removed ? QStringLiteral("已取消文件夹“%1”的每日自动申请").arg(folder_named())
                                    : QStringLiteral("文件夹“%1”没有设置每日自动申请").arg(folder_named()));
        return Ok;
    }
    }
    return Failed;
}

int ScheduleCommand::set(Context &context)
{
    // The program to schedule is resolved first; if that fails, install() is never called.
    const Result<schedule::Program> program = schedule::program();
    if (!program) {
        context.out.failure(program.failure().with_advice(QString()));
        return Failed;
    }
    schedule::Plan plan;
    plan.at = m_at;
    plan.applyOptions = m_applyOptions;
    plan.notifyUrls = m_urls;
    const QString folder = QDir::currentPath();
    const Result<schedule::State> state = schedule::install(*program, plan, folder);
    if (!state) {
        context.out.failure(state.failure().with_advice(QString()));
        return Failed;
    }
    // A non-empty systemdAbsent holds the reason. The crontab lines then go to standard output, so
    // a script can read them, and the status is still Failed.
    if (!state->systemdAbsent.isEmpty()) {
        context.out.failure(QStringLiteral("没有设置每日自动申请：%1。可以用 crontab -e 加入标准输出中的行"
                                           "（cron 不会补上关机时错过的运行）")
                                .arg(state->systemdAbsent));
        for (const QString &line : schedule::crontab_lines(*program, plan, folder))
            context.out.result(line);
        return Failed;
    }
    // On success, the confirmation comes first and is followed by the same lines that --show
    // prints.
    context.out.result(QStringLiteral("已设置文件夹“%1”的每日自动申请").arg(folder_named()));
    for (const QString &line : schedule::describe(*state))
        context.out.result(line);
    return Ok;
}

} // namespace cli
