/*
 * Sets up, reads back and removes a daily run of the command-line program's apply command for one
 * account folder, as a pair of systemd user units (a oneshot service and a timer) named from a
 * hash of the folder's path. install() writes both files, then runs systemctl --user
 * daemon-reload, enable and restart. find() parses the written files back into a State, undoing
 * the quoting of the ExecStart and Environment lines. remove() disables the timer and deletes both
 * files and the timers.target wants link. crontab_lines() gives the same job as crontab lines. The
 * program to run comes from set_program() when it was called, else from a search beside the
 * executable and on PATH.
 */
#include "schedule/schedule.h"

#include "localfile.h"
#include "notify/push.h"
#include "textdisplay.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>

namespace schedule {

namespace {

// Set by set_program(); while it holds a value, program() returns it without searching.
std::optional<Program> g_program;

// said() shows this limit in whole seconds, so 15000 reads as 15.
constexpr int kSystemctlLimitMs = 15000;

// What systemctl --user gave.
struct Systemctl
{
    bool ran = false; // it could be started and ended within its time limit
    int code = -1;
    QString out;
    QString err;
};

// Leaves ran false when the executable is missing, does not start within 5 seconds or outruns the
// limit; an overrunning process is killed and given 2 seconds to end.
Systemctl systemctl(const QStringList &arguments)
{
    Systemctl r;
    const QString path = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (path.isEmpty())
        return r;
    QProcess p;
    p.start(path, QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + arguments);
    if (!p.waitForStarted(5000))
        return r;
    // Closing stdin means a systemctl that reads input sees its end at once instead of waiting out
    // the limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(kSystemctlLimitMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    // A crash counts as not run, even though its exit code is still copied.
    r.ran = p.exitStatus() == QProcess::NormalExit;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Why the user's systemd cannot be asked; empty when it can.
QString systemd_absent()
{
    if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        return QStringLiteral("这里没有 systemctl（系统不用 systemd）");
    // This query only answers when the user manager can be reached; output that does not begin
    // with Version= is taken as an unreachable systemd.
    const Systemctl version = systemctl({QStringLiteral("show"), QStringLiteral("--property=Version")});
    if (!version.ran || version.code != 0 || !version.out.startsWith(QLatin1String("Version=")))
        return QStringLiteral("这里没有运行用户的 systemd（systemctl --user 无法连接）");
    return {};
}

// What systemctl said when it refused, as a message may quote it.
QString said(const Systemctl &r)
{
    if (!r.ran)
        return QStringLiteral("systemctl 没有在 %1 秒内结束").arg(kSystemctlLimitMs / 1000);
    // Standard error is preferred, and standard output serves only when error is blank; the text
    // then passes through shown_excerpt with a limit of 200.
    const QString words = r.err.trimmed().isEmpty() ? r.out.trimmed() : r.err.trimmed();
    return QStringLiteral("systemctl 退出码 %1：%2").arg(r.code).arg(textdisplay::shown_excerpt(words, 200));
}

QString next_run(const QString &timer)
{
    const Systemctl r = systemctl({QStringLiteral("show"), QStringLiteral("--property=NextElapseUSecRealtime"), timer});
    static const QRegularExpression when(QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2})"));
    // Keeps the first date with its hh:mm found in the property. It is empty when systemctl failed
    // or printed no time, which describe() reports as a timer that is not enabled.
    return r.ran && r.code == 0 ? when.match(r.out).captured(1) : QString();
}

// A word that needs no quotes, neither for systemd nor for a shell: letters
// and digits (Chinese ones too), and a few marks that mean nothing to either.
bool safe_word(const QString &word)
{
    if (word.isEmpty())
        return false;
    for (const QChar c : word) {
        const ushort u = c.unicode();
        // Non-ASCII letters and digits count as plain. A space, quote, dollar, percent, backslash
        // or control character makes the word need quoting.
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           QStringLiteral("/_.,:=+@-").contains(c) || (u > 0x7f && c.isLetterOrNumber());
        if (!plain)
            return false;
    }
    return true;
}

// One argument of a systemd command line, or the value of an assignment.
QString systemd_word(const QString &word, bool dollars)
{
    QString escaped;
    for (const QChar c : word) {
        // Backslash and double quote get a backslash. Percent doubles so that systemd does not
        // take it as a specifier. Dollar doubles only when dollars is set (ExecStart), not in
        // Environment values. Control characters become \xNN, so a tab becomes \x09.
        if (c == u'\\' || c == u'"')
            escaped += u'\\' + QString(c);
        else if (c == u'%')
            escaped += QStringLiteral("%%");
        else if (c == u'$' && dollars)
            escaped += QStringLiteral("$$");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    // Quotes go only around a word that safe_word() rejects, so a plain path stays bare in the
    // unit file.
    return safe_word(word) ? escaped : u'"' + escaped + u'"';
}

// The words of a line written by systemd_word(), back as they were.
QStringList systemd_words(const QString &line, bool dollars)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Splitting happens only on whitespace outside quotes; a double quote toggles quoting and
        // is not kept, so "a b" yields the single word a b.
        if (!quoted && c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'\\' && i + 1 < line.size()) {
            const QChar e = line.at(++i);
            // \xNN is read back as two hex digits into one character, undoing systemd_word(); \n
            // and \t are understood too, and any other escaped character stands for itself.
            if (e == u'x' && i + 2 < line.size()) {
                word += QChar(line.mid(i + 1, 2).toUShort(nullptr, 16));
                i += 2;
            } else if (e == u'n') {
                word += u'\n';
            } else if (e == u't') {
                word += u'\t';
            } else {
                word += e;
            }
        } else if ((c == u'%' || (c == u'$' && dollars)) && i + 1 < line.size() && line.at(i + 1) == c) {
            word += c;
            ++i;
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// One word of a shell command line.
QString shell_word(const QString &word)
{
    if (safe_word(word))
        return word;
    // An embedded single quote closes the quoted string, adds an escaped quote and reopens it, so
    // it's becomes 'it'\''s'.
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString shell_line(const QStringList &words)
{
    QStringList quoted;
    for (const QString &w : words)
        quoted << shell_word(w);
    return quoted.join(u' ');
}

// A folder's name inside a unit's description or comment: one line, and no specifier.
QString unit_text(const QString &text) { return textdisplay::shown_name(text).replace(u'%', QStringLiteral("%%")); }

QString header(const QString &folder)
{
    return QStringLiteral(
               "# Quorbel 的每日自动申请，账号文件夹 %1。\n"
               "# 由“每日自动申请…”或 quorbel-cli schedule 写下；取消：quorbel-cli -C 该文件夹 schedule --remove\n")
        .arg(textdisplay::shown_name(folder));
}

// Gives every day at the given minute, so 07:30 becomes *-*-* 07:30:00.
QString calendar(const QTime &at) { return QStringLiteral("*-*-* %1:00").arg(at.toString(QStringLiteral("HH:mm"))); }

QString read_text(const QString &path)
{
    const localfile::Read file = localfile::read_whole(path, 64 * 1024);
    // Any status but Ok, under the 64 KiB limit passed to read_whole, yields an empty string, and
    // find() then finds no keys in it.
    return file.status == localfile::Read::Status::Ok ? QString::fromUtf8(file.bytes) : QString();
}

QString value_of(const QString &text, const QString &key)
{
    // The key goes into the pattern as it is. The first line beginning with key= wins, and its
    // value is trimmed.
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

QString wants_link(const QString &folder)
{
    // This is the link that systemctl enable makes for a unit wanted by timers.target; remove()
    // deletes it together with the unit files.
    return QDir(units_folder()).filePath(QStringLiteral("timers.target.wants/%1.timer").arg(unit_name(folder)));
}

} // namespace

void set_program(const Program &program) { g_program = program; }

Result<Program> program()
{
    if (g_program)
        return *g_program;
    const QString self = QCoreApplication::applicationFilePath();
    // When the running program is the command-line program itself, its own path is used.
    if (QFileInfo(self).fileName() == QLatin1String("quorbel-cli"))
        return Program{self, {}};
    const QDir here(QCoreApplication::applicationDirPath());
    // Beside the window in a build folder; in the installation's bin folder
    // (the window lives in lib/quorbel, the command line in bin).
    for (const QString &candidate :
         {here.filePath(QStringLiteral("quorbel-cli")), here.filePath(QStringLiteral("../../bin/quorbel-cli"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return Program{QDir::cleanPath(info.absoluteFilePath()), {}};
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("quorbel-cli"));
    if (!onPath.isEmpty())
        return Program{onPath, {}};
    return Failure(QStringLiteral("找不到 quorbel-cli 程序，每日自动申请要用它"),
                   QStringLiteral("请安装完整的 quorbel 软件包，或把 quorbel-cli 放在 quorbel 旁边"));
}

QString unit_name(const QString &folder)
{
    // Cleaning the path first makes a/b/ and a/b name the same units. The first ten hex digits of
    // the SHA-256 follow the fixed prefix.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("quorbel-apply-") + QString::fromLatin1(hash.toHex().left(10));
}

QString units_folder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and
    // ~/.config is used instead.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("systemd/user"));
}

QStringList command(const Program &program, const Plan &plan, const QString &folder)
{
    // The folder goes after -C, before the apply word, and the plan's options come after it;
    // find() relies on this order.
    return QStringList{program.path} + program.leading +
           QStringList{QStringLiteral("-C"), folder, QStringLiteral("apply")} + plan.applyOptions;
}

QString exec_line(const QStringList &arguments)
{
    QStringList words;
    for (const QString &a : arguments)
        words << systemd_word(a, true);
    return words.join(u' ');
}

QStringList split_exec_line(const QString &line) { return systemd_words(line, true); }

QString service_text(const Program &program, const Plan &plan, const QString &folder)
{
    QString text = header(folder);
    text += QStringLiteral("[Unit]\nDescription=Quorbel 每日自动申请（%1）\n\n[Service]\nType=oneshot\n")
                .arg(unit_text(folder));
    const QStringList urls = notify::usable_urls(plan.notifyUrls);
    if (!urls.isEmpty()) {
        // Variable and value are quoted as one assignment with dollars off, so a $ in a URL stays
        // literal; find() matches the same prefix to read it back.
        text += QStringLiteral("Environment=") +
                systemd_word(QString::fromLatin1(notify::kUrlsVariable) + u'=' + urls.join(u' '), false) + u'\n';
    }
    text += QStringLiteral("ExecStart=") + exec_line(command(program, plan, folder)) + u'\n';
    return text;
}

QString timer_text(const Plan &plan, const QString &folder)
{
    // Persistent=true makes systemd run a day's missed job at its next chance. The random delay
    // spreads each start over up to kRandomDelayMinutes after the set time.
    return header(folder) + QStringLiteral("[Unit]\nDescription=Quorbel 每日自动申请的时间（%1）\n\n"
                                           "[Timer]\nOnCalendar=%2\nPersistent=true\nRandomizedDelaySec=%3min\n\n"
                                           "[Install]\nWantedBy=timers.target\n")
                                .arg(unit_text(folder), calendar(plan.at))
                                .arg(kRandomDelayMinutes);
}

QStringList crontab_lines(const Program &program, const Plan &plan, const QString &folder)
{
    QStringList lines;
    const QStringList urls = notify::usable_urls(plan.notifyUrls);
    // A variable of the crontab, not of the command: the command line of a
    // cron job is what other users can read.
    if (!urls.isEmpty())
        lines << QString::fromLatin1(notify::kUrlsVariable) + QStringLiteral("=") + urls.join(u' ');
    // date stamps each run in the folder's apply.log, and the braces send the date, the command's
    // output and its errors there. The job line starts with minute, then hour, so 07:30 gives 30 7
    // * * *.
    const QString run = QStringLiteral("{ date; %1; } >> %2 2>&1")
                            .arg(shell_line(command(program, plan, folder)),
                                 shell_word(QDir(folder).filePath(QStringLiteral("apply.log"))));
    // cron turns a bare "%" into a line break.
    lines << QStringLiteral("%1 %2 * * * %3")
                 .arg(plan.at.minute())
                 .arg(plan.at.hour())
                 .arg(QString(run).replace(u'%', QStringLiteral("\\%")));
    return lines;
}

Result<State> install(const Program &program, const Plan &plan, const QString &folder)
{
    State state;
    state.plan = plan;
    state.command = command(program, plan, folder);
    const QDir units(units_folder());
    const QString name = unit_name(folder);
    state.serviceFile = units.filePath(name + QStringLiteral(".service"));
    state.timerFile = units.filePath(name + QStringLiteral(".timer"));
    state.systemdAbsent = systemd_absent();
    // Without a user systemd no file is written, and the State still returns, carrying the reason
    // and the command that would run.
    if (!state.systemdAbsent.isEmpty())
        return state;

    if (!QDir().mkpath(units.path())) {
        return Failure(
            QStringLiteral("设置每日自动申请失败：无法创建文件夹 %1").arg(textdisplay::shown_name(units.path())),
            QStringLiteral("请检查该位置能否写入"));
    }
    QString reason;
    for (const auto &file : {std::make_pair(state.serviceFile, service_text(program, plan, folder)),
                             std::make_pair(state.timerFile, timer_text(plan, folder))}) {
        // Both files are written whole with owner-only access, service first; a failure on either
        // stops before systemctl is asked.
        if (!localfile::replace_whole(file.first, file.second.toUtf8(), localfile::Access::OwnerOnly, &reason)) {
            return Failure(QStringLiteral("设置每日自动申请失败：无法写入 %1（%2）")
                               .arg(textdisplay::shown_name(file.first), reason),
                           QStringLiteral("请检查该文件夹能否写入"));
        }
    }
    const QString timer = name + QStringLiteral(".timer");
    // daemon-reload must come first so that systemd sees the new or changed files; restart re-arms
    // a timer that was already running with the new time.
    for (const QStringList &step :
         {QStringList{QStringLiteral("daemon-reload")}, QStringList{QStringLiteral("enable"), timer},
          QStringList{QStringLiteral("restart"), timer}}) {
        const Systemctl r = systemctl(step);
        if (!r.ran || r.code != 0) {
            return Failure(QStringLiteral("设置每日自动申请失败：systemctl --user %1 没有成功（%2）")
                               .arg(step.join(u' '), said(r)),
                           QStringLiteral("请查看 systemctl --user status %1").arg(timer));
        }
    }
    // Asked after restart, so the next run follows the new OnCalendar.
    state.next = next_run(timer);
    return state;
}

std::optional<State> find(const QString &folder)
{
    State state;
    const QDir units(units_folder());
    const QString name = unit_name(folder);
    state.serviceFile = units.filePath(name + QStringLiteral(".service"));
    state.timerFile = units.filePath(name + QStringLiteral(".timer"));
    // Either file alone counts as a schedule; a missing or unreadable one only leaves its fields
    // empty.
    if (!QFileInfo::exists(state.serviceFile) && !QFileInfo::exists(state.timerFile))
        return std::nullopt;
    const QString service = read_text(state.serviceFile);
    const QString timer = read_text(state.timerFile);
    // Matches only the daily form that calendar() writes; any other OnCalendar leaves plan.at
    // invalid, which describe() shows as a time it cannot recognise.
    static const QRegularExpression at(QStringLiteral("^\\*-\\*-\\* (\\d{1,2}):(\\d{2})"));
    const QRegularExpressionMatch m = at.match(value_of(timer, QStringLiteral("OnCalendar")));
    if (m.hasMatch())
        state.plan.at = QTime(m.captured(1).toInt(), m.captured(2).toInt());
    state.command = split_exec_line(value_of(service, QStringLiteral("ExecStart")));
    // Everything after the first apply word is taken back as the plan's options, as command()
    // placed them.
    const int apply = state.command.indexOf(QStringLiteral("apply"));
    if (apply >= 0)
        state.plan.applyOptions = state.command.mid(apply + 1);
    const QString prefix = QString::fromLatin1(notify::kUrlsVariable) + u'=';
    // Environment is read with dollars off, mirroring service_text(), and the URL list splits on
    // the spaces that joined it.
    for (const QString &assignment : systemd_words(value_of(service, QStringLiteral("Environment")), false)) {
        if (assignment.startsWith(prefix))
            state.plan.notifyUrls = assignment.mid(prefix.size()).split(u' ', Qt::SkipEmptyParts);
    }
    state.systemdAbsent = systemd_absent();
    if (state.systemdAbsent.isEmpty())
        state.next = next_run(name + QStringLiteral(".timer"));
    return state;
}

Result<bool> remove(const QString &folder)
{
    const QDir units(units_folder());
    const QString name = unit_name(folder);
    const QStringList files{units.filePath(name + QStringLiteral(".service")),
                            units.filePath(name + QStringLiteral(".timer")), wants_link(folder)};
    bool found = false;
    // exists() follows links, so a dangling wants link is caught by isSymLink() instead.
    for (const QString &f : files)
        found = found || QFileInfo(f).exists() || QFileInfo(f).isSymLink();
    // false means there was nothing to remove; true means the files were found and deleted.
    if (!found)
        return false;
    const bool systemd = systemd_absent().isEmpty();
    // Disabling with --now stops the timer before its files go; without a user systemd the files
    // are only deleted.
    if (systemd)
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), name + QStringLiteral(".timer")});
    for (const QString &f : files) {
        QFile file(f);
        if ((file.exists() || QFileInfo(f).isSymLink()) && !file.remove()) {
            return Failure(QStringLiteral("取消每日自动申请失败：无法删除 %1").arg(textdisplay::shown_name(f)),
                           QStringLiteral("请检查该文件夹能否写入"));
        }
    }
    // A reload after deletion makes systemd drop the removed units.
    if (systemd)
        systemctl({QStringLiteral("daemon-reload")});
    return true;
}

QString when_text(const QTime &at)
{
    return QStringLiteral("每天 %1（随机推迟至多 %2 分钟）")
        .arg(at.toString(QStringLiteral("HH:mm")))
        .arg(kRandomDelayMinutes);
}

QStringList describe(const State &state)
{
    QStringList lines;
    QString when = state.plan.at.isValid() ? when_text(state.plan.at) : QStringLiteral("时间无法识别");
    if (!state.systemdAbsent.isEmpty())
        when += QStringLiteral("，下次运行：未知（%1）").arg(state.systemdAbsent);
    else if (!state.next.isEmpty())
        when += QStringLiteral("，下次运行：%1").arg(state.next);
    else
        when += QStringLiteral("，下次运行：未知（定时器没有启用）");
    lines << QStringLiteral("每日自动申请：") + when;
    QStringList shown;
    for (const QString &word : state.command)
        shown << textdisplay::shown_name(word);
    // Each word passes through shown_name before shell quoting, so the line is meant for reading.
    lines << QStringLiteral("命令：") + shell_line(shown);
    if (!state.plan.notifyUrls.isEmpty())
        lines << QStringLiteral("推送到：") + notify::masked_urls(state.plan.notifyUrls);
    lines << QStringLiteral("单元文件：%1、%2")
                 .arg(textdisplay::shown_name(state.serviceFile), textdisplay::shown_name(state.timerFile));
    return lines;
}

} // namespace schedule
