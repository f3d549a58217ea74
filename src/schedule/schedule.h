#pragma once

#include "result.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The daily run: a systemd user service and timer for one account folder,
// which start `quorbel-cli -C FOLDER apply …` every day at a chosen time,
// a few minutes later at random (so that not every user's run reaches the
// platform in the same second), and at the next start when the machine was
// off then (Persistent=true). Where no user systemd runs, the same as a
// crontab line for the user to add. The window's "每日自动申请…" and
// `quorbel-cli schedule` both go through here.
namespace schedule {

// The random delay after the chosen time.
constexpr int kRandomDelayMinutes = 5;

// What runs every day.
struct Plan
{
    QTime at;                 // hour and minute
    QStringList applyOptions; // after "apply": the selection, --max, --notify
    // Pushed to by the run: given to it in its environment, which only the
    // user may read, never on its command line.
    QStringList notifyUrls;
};

// The program the timer starts, and the arguments it needs before -C.
struct Program
{
    QString path;
    QStringList leading;
};

// The command-line program to schedule: the one set by set_program(), else
// this program when it is quorbel-cli, else quorbel-cli beside this program
// or in the installation's bin folder, else on PATH.
Result<Program> program();
// The demo programs schedule their own command line, pointed at the simulator.
void set_program(const Program &program);

// "quorbel-apply-" and a short hash of the folder: one service and one timer per account folder.
QString unit_name(const QString &folder);
// Where the user's own units live: $XDG_CONFIG_HOME/systemd/user (~/.config when unset or relative).
QString units_folder();

// The service's command: the program, its leading arguments, -C FOLDER, apply and the options.
QStringList command(const Program &program, const Plan &plan, const QString &folder);
// A command as systemd's ExecStart= takes it, and back: every argument
// quoted where it needs to be, "%" and "$" doubled so that systemd neither
// expands a specifier nor a variable in a path or a keyword.
QString exec_line(const QStringList &arguments);
QStringList split_exec_line(const QString &line);

QString service_text(const Program &program, const Plan &plan, const QString &folder);
QString timer_text(const Plan &plan, const QString &folder);
// The same run for cron (which has neither the random delay nor the catch-up
// of a missed run): a line setting the URLs' variable when there are URLs,
// then the run's line, its output appended to apply.log in the folder.
QStringList crontab_lines(const Program &program, const Plan &plan, const QString &folder);

// A schedule as the units say it, with what systemd says of it.
struct State
{
    Plan plan;
    QStringList command; // the service's command line
    QString serviceFile; // paths of the two unit files
    QString timerFile;
    QString next;          // the next run, "2026-12-18 10:03"; empty when systemd cannot say
    QString systemdAbsent; // why systemctl --user could not be asked; empty when it could
};

// Writes the two units (owner-only: they may hold notification URLs),
// reloads the user's systemd and enables and starts the timer. Where no user
// systemd answers, nothing is written and the State says why
// (`systemdAbsent`): the caller offers crontab_lines() instead.
Result<State> install(const Program &program, const Plan &plan, const QString &folder);
// The folder's schedule, when its units are there.
std::optional<State> find(const QString &folder);
// Stops and disables the timer and removes both units; false when there was none.
Result<bool> remove(const QString &folder);

// "每天 10:00（随机推迟至多 5 分钟）".
QString when_text(const QTime &at);
// The lines that describe a schedule to the user; URLs only masked.
QStringList describe(const State &state);

} // namespace schedule
