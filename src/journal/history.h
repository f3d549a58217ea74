#pragma once

#include "journal/journal.h"
#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include <limits>
#include <memory>
#include <optional>

// Reading the journal: the calls of a time range, newest or oldest first, a
// page at a time; the runs; and the calls as CSV.
namespace journal {

class Database;

// Which calls to show: those sent in [fromMs, toMs), whose title contains
// `title` (letters of the Latin alphabet in either case).
struct Filter
{
    qint64 fromMs = std::numeric_limits<qint64>::min();
    qint64 toMs = std::numeric_limits<qint64>::max();
    QString title;
};

// The calls of the platform's days `first` to `last`, both included (China time).
Filter days(const QDate &first, const QDate &last);

// One recorded call, with its run's origin and ending.
struct CallRow
{
    qint64 id = 0;
    qint64 run = 0;
    Call call;
    Origin origin = Origin::Window;
    std::optional<Ending> ending; // none while the run is under way
};

// One recorded run.
struct RunRow
{
    qint64 id = 0;
    qint64 startedMs = 0;
    std::optional<qint64> endedMs;
    Origin origin = Origin::Window;
    int given = 0;
    int tried = 0;
    std::optional<Ending> ending;
};

class History
{
public:
    // Opens the journal of `folder` to read it: a damaged one is moved aside
    // (said in `notices`), runs whose program died are marked interrupted. A
    // folder without a journal reads as empty.
    static Result<History> open(const QString &folder, QStringList *notices);

    bool empty() const { return !m_db; }

    Result<int> count(const Filter &filter) const;
    // The calls of `filter`, newest first (or oldest first), `limit` of them
    // (all when negative) from the `offset`-th.
    Result<QVector<CallRow>> calls(const Filter &filter, bool newestFirst, int offset = 0, int limit = -1) const;
    // The same, one call at a time, none kept: for an export of any size.
    // Gives the number of calls.
    Result<int> each_call(const Filter &filter, bool newestFirst, const std::function<void(const CallRow &)> &each,
                          int offset = 0, int limit = -1) const;
    // The runs started in the filter's time range, oldest first.
    Result<QVector<RunRow>> runs(const Filter &filter) const;

private:
    std::shared_ptr<Database> m_db;
};

// The calls as CSV (RFC 4180: a header line, fields quoted where needed,
// lines ended by CR LF, UTF-8): time (local), offer id, title, step, outcome,
// the platform's code and words, HTTP status, time taken and the run's
// origin. A text that a spreadsheet would take for a formula (beginning with
// =, +, -, @) is kept as text by a leading "'".
QByteArray csv_header_line();
QByteArray csv_line(const CallRow &row);

// The CSV header's fields.
QStringList csv_header();

} // namespace journal
