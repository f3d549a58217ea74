/*
 * Records one run in the journal. The constructor opens the journal for writing and inserts the
 * run with this process's mark. record inserts one calls row per gateway call through a single
 * prepared statement, and end writes the end time, ending and number tried. If end is never
 * called, the destructor ends the run as Interrupted. A failure at any step is kept in
 * m_unwritable and said once through m_say, and the run goes on without being recorded. allowance
 * reads the day's successful applications to cap a run under kDailyLimit; today_successes and
 * day_count_line read that count outside a run.
 */
#include "journal/runjournal.h"

#include "journal/database.h"
#include "journal/process.h"

namespace journal {

namespace {

const QString kUnwritable = QStringLiteral("申请记录 %1 无法写入：%2，本次申请不做记录");
const QString kStoppedWriting = QStringLiteral("申请记录 %1 无法写入：%2，本次申请此后的调用不做记录");
const QString kCountUnknown =
    QStringLiteral("今日已成功申请的数目未知（申请记录 %1 无法读取：%2），本次最多申请 %3 项");
const QString kNoRecordNoCount = QStringLiteral(
    "申请记录 %1 无法写入也无法读取：%2，本次申请不做记录，今日已成功申请的数目未知，本次最多申请 %3 项");
const QString kDayUsed = QStringLiteral("今日已成功申请 %1 项（见申请记录），本次不再申请");
const QString kDayLeft = QStringLiteral("今日已成功申请 %1 项（见申请记录），本次最多再申请 %2 项");

Result<int> successes_between(Database &db, qint64 fromMs, qint64 toMs)
{
    // Only Apply calls whose outcome is Success count toward the day's limit; FollowShop calls do
    // not.
    Statement count(db, "SELECT count(*) FROM calls WHERE step = ?1 AND outcome = ?2 AND time >= ?3 AND time < ?4");
    count.bind(1, key(Step::Apply));
    count.bind(2, key(Outcome::Success));
    count.bind(3, fromMs);
    count.bind(4, toMs);
    if (!count.next())
        return Failure(db.failure());
    return int(count.integer(0));
}

Result<int> today_in(Database &db, qint64 nowMs)
{
    // This is the China day that contains nowMs, from its midnight to the next.
    const qint64 start = china_day_start(china_date(nowMs));
    return successes_between(db, start, start + kDayMs);
}

} // namespace

RunJournal::RunJournal(const QString &folder, Origin origin, int given, Say say, Clock clock)
    : m_say(std::move(say)), m_clock(std::move(clock)), m_folder(folder)
{
    QStringList notices;
    Result<std::shared_ptr<Database>> opened = Database::open(folder, Database::Mode::Write, &notices);
    // The notices are said even when opening fails.
    for (const QString &line : notices)
        m_say(line);
    if (!opened) {
        // Without a database, recording() is false from the start, and allowance falls back to
        // reading the journal in Look mode.
        m_unwritable = opened.failure().reason;
        return;
    }
    m_db = *opened;
    const ProcessMark process = this_process();
    Statement start(*m_db,
                    "INSERT INTO runs (started, origin, given, pid, boot, proc_start) VALUES (?, ?, ?, ?, ?, ?)");
    start.bind(1, now());
    start.bind(2, key(origin));
    start.bind(3, given);
    start.bind(4, process.pid);
    start.bind(5, process.boot);
    // The pid, boot id and process start time are stored with the run, so the run can be matched
    // to its program later.
    start.bind(6, process.start);
    if (!start.run()) {
        m_unwritable = m_db->failure();
        return;
    }
    // A nonzero m_run tells end that there is a runs row to update.
    m_run = m_db->last_insert_id();
    // The statement is prepared once and bound again for each call that record writes.
    m_insert.reset(new Statement(*m_db, "INSERT INTO calls (run, time, offer_id, title, step, outcome, code, words,"
                                        " http_status, duration_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
}

RunJournal::~RunJournal()
{
    if (!m_ended)
        end(Ending::Interrupted);
}

bool RunJournal::recording() const { return m_unwritable.isEmpty() && !m_ended; }

void RunJournal::say_unwritable()
{
    if (m_unwritable.isEmpty() || m_unwritableSaid)
        return;
    m_unwritableSaid = true;
    m_say(kUnwritable.arg(kFileName, m_unwritable));
}

Allowance RunJournal::allowance(int limit, bool count)
{
    // When no count is wanted, the limit stays as given. Only the unwritable notice, if any, is
    // said.
    if (!count) {
        say_unwritable();
        return {limit, QString()};
    }
    // This failure is only a placeholder; both branches below overwrite it.
    Result<int> used = Failure(QString());
    if (m_db) {
        used = today_in(*m_db, now());
    } else {
        // Not written, perhaps still readable (a folder made read-only).
        used = today_successes(m_folder, now());
    }
    if (!used) {
        // When the journal can be written but the count can't be read, only the count is said to
        // be unknown. When it can be neither written nor read, one message covers both, and the
        // flag stops the unwritable notice from being repeated.
        if (m_unwritable.isEmpty()) {
            m_say(kCountUnknown.arg(kFileName, used.failure().reason).arg(limit));
        } else {
            m_unwritableSaid = true;
            m_say(kNoRecordNoCount.arg(kFileName, used.failure().reason).arg(limit));
        }
        return {limit, QString()};
    }
    say_unwritable();
    // For example, with 12 used and a limit of 10, left is 3, and the run gets 3 with a message.
    // With 16 used, left is 0 and the run gets 0. With 0 used, the limit stays as given and no
    // message is shown.
    const int left = qMax(0, kDailyLimit - *used);
    if (left == 0)
        return {0, kDayUsed.arg(*used)};
    if (*used == 0)
        return {limit, QString()};
    return {qMin(limit, left), kDayLeft.arg(*used).arg(left)};
}

void RunJournal::record(const Call &call)
{
    if (m_ended)
        return;
    // Apply calls are counted even when they are not recorded, so the run's tried number stays
    // right.
    m_tried += call.step == Step::Apply;
    if (!recording()) {
        say_unwritable();
        return;
    }
    Statement &insert = *m_insert;
    insert.bind(1, m_run);
    insert.bind(2, call.sentMs);
    insert.bind(3, call.offerId);
    insert.bind(4, call.title);
    insert.bind(5, key(call.step));
    insert.bind(6, key(call.outcome));
    insert.bind(7, call.code);
    insert.bind(8, call.words);
    insert.bind(9, call.httpStatus);
    insert.bind(10, call.durationMs);
    // After a failed insert, recording() turns false. Later calls are then skipped, and
    // say_unwritable stays quiet because the notice was already said.
    if (!insert.run()) {
        // A full disk, a lock held too long: the run goes on without its record.
        m_unwritable = m_db->failure();
        m_unwritableSaid = true;
        m_say(kStoppedWriting.arg(kFileName, m_unwritable));
    }
}

void RunJournal::end(Ending ending)
{
    if (m_ended)
        return;
    say_unwritable();
    // m_ended is set before the update, so a second end or the destructor does nothing.
    m_ended = true;
    if (!m_db || m_run == 0)
        return;
    // Tried even after a failed record: the space or the lock may be back.
    m_insert.reset();
    Statement finish(*m_db, "UPDATE runs SET ended = ?, ending = ?, tried = ? WHERE id = ?");
    finish.bind(1, now());
    finish.bind(2, key(ending));
    finish.bind(3, m_tried);
    finish.bind(4, m_run);
    // The result is not checked; if the update fails, the run keeps no end time in the journal.
    finish.run();
}

Result<int> today_successes(const QString &folder, qint64 nowMs)
{
    // No notices are taken in Look mode. A null database, meaning a folder without a journal,
    // counts as zero successes.
    const Result<std::shared_ptr<Database>> look = Database::open(folder, Database::Mode::Look, nullptr);
    if (!look)
        return look.failure();
    return *look ? today_in(**look, nowMs) : Result<int>(0);
}

QString day_count_line(const Result<int> &successes)
{
    if (!successes)
        return QStringLiteral("今日已成功申请的数目未知：申请记录 %1 无法读取（%2）")
            .arg(kFileName, successes.failure().reason);
    // The count is shown together with kDailyLimit.
    return QStringLiteral("今日已成功申请 %1 项（每天最多 %2 项）").arg(*successes).arg(kDailyLimit);
}

} // namespace journal
