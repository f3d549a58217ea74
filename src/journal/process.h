#pragma once

#include <QString>

// Which program a run belongs to, so that a later opening of the journal can
// tell a run still under way (in the window, or in a timer's run at the same
// moment) from one whose program was killed or whose machine went down.
namespace journal {

struct ProcessMark
{
    qint64 pid = 0;
    QString boot;     // the kernel's boot id: a pid means nothing after a restart
    qint64 start = 0; // when the process started, in clock ticks since the boot: pids are reused
};

// This program's mark.
ProcessMark this_process();

// Whether the program of `mark` is still running.
bool still_running(const ProcessMark &mark);

} // namespace journal
