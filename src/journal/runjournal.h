#pragma once

#include "journal/journal.h"
#include "result.h"

#include <QString>

#include <functional>
#include <memory>

// The journal's writer: one application run's record, written from the thread
// that runs it, on a connection of its own. Each gateway call is recorded in a
// transaction of its own as soon as its answer is in, so that a run that is
// killed loses nothing it was answered; the next opening of the journal marks
// such a run interrupted. A journal that cannot be written or read never
// stops a run: the run goes on without it, and the reason is said once.
namespace journal {

class Database;
class Statement;

// Milliseconds since 1970 (UTC); tests give their own clock.
using Clock = std::function<qint64()>;
// One line for the user (the log pane, or standard error).
using Say = std::function<void(const QString &)>;

// How many applications a run may still make today, and what it says about it
// (empty: nothing to say).
struct Allowance
{
    int allowed = 0;
    QString line;
};

class RunJournal
{
public:
    // Opens the journal in `folder` (made there when there is none) and
    // records the start of a run of `given` offers.
    RunJournal(const QString &folder, Origin origin, int given, Say say, Clock clock = system_now);
    // A run that was not ended is recorded as interrupted.
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    qint64 now() const { return m_clock(); }
    // Whether the run is being recorded.
    bool recording() const;

    // Before the run's first call: how many of at most `limit` applications it
    // may make, from the day's successful applications of every run in the
    // journal (the platform's day, China time). Without `count`, or when the
    // journal cannot be read, `limit`.
    Allowance allowance(int limit, bool count = true);

    // Records one gateway call of the run.
    void record(const Call &call);
    // Records how the run ended; nothing more is recorded after it.
    void end(Ending ending);

private:
    void say_unwritable();

    Say m_say;
    Clock m_clock;
    QString m_folder;
    std::shared_ptr<Database> m_db;
    std::unique_ptr<Statement> m_insert;
    qint64 m_run = 0;
    int m_tried = 0;
    bool m_ended = false;
    QString m_unwritable; // why the run is not recorded
    bool m_unwritableSaid = false;
};

// The day's successful applications (the platform's day, China time) in the
// journal of `folder`; 0 where there is none yet. Reads only.
Result<int> today_successes(const QString &folder, qint64 nowMs = system_now());

// The line a run's end or the command line's run gives the day's count in:
// "今日已成功申请 3 项（每天最多 15 项）".
QString day_count_line(const Result<int> &successes);

} // namespace journal
