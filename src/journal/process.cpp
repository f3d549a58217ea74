#include "journal/process.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace journal {

namespace {

QByteArray read_small(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

QString boot_id()
{
    return QString::fromLatin1(read_small(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

// The start time of a process (field 22 of /proc/PID/stat); -1 when there is no such process.
qint64 start_of(qint64 pid)
{
    const QByteArray stat = read_small(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command's name, in parentheses, may hold blanks and parentheses itself.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state (field 3) ... starttime (field 22).
    return fields.size() > 19 ? fields.at(19).toLongLong() : -1;
}

} // namespace

ProcessMark this_process()
{
    static const ProcessMark mark{qint64(::getpid()), boot_id(), start_of(::getpid())};
    return mark;
}

bool still_running(const ProcessMark &mark)
{
    if (mark.boot != this_process().boot)
        return false;
    return start_of(mark.pid) == mark.start;
}

} // namespace journal
