/*
 * Reads the journal's calls and runs through Database and Statement, and turns calls into CSV
 * lines. History::open gets a Database in browse mode. count, each_call and runs each bind the
 * Filter's time range into an SQL query, and count and each_call also bind an escaped title
 * pattern. Stored words are mapped back to enum values with from_key. calls gathers each_call's
 * rows into a vector, while each_call hands them one by one to a callback. An export writes
 * csv_header_line once, then one csv_line per call.
 */
#include "journal/history.h"

#include "journal/database.h"

namespace journal {

namespace {

// Columns 0 to 10 are the call and 11 and 12 its run's origin and ending; each_call reads them by
// index in this order, so a change here needs the same change there. bind_filter fills ?1 to ?3,
// and each_call appends the ORDER BY and the ?4 and ?5 of LIMIT and OFFSET.
const char *const kCallColumns = "SELECT c.id, c.run, c.time, c.offer_id, c.title, c.step, c.outcome, c.code, c.words,"
                                 " c.http_status, c.duration_ms, r.origin, r.ending"
                                 " FROM calls c JOIN runs r ON r.id = c.run"
                                 " WHERE c.time >= ?1 AND c.time < ?2 AND c.title LIKE ?3 ESCAPE '\\'";

// A title to look for as a LIKE pattern: anywhere in the title, its own % and _ meant as such.
QString title_pattern(const QString &title)
{
    // The backslash is escaped first; otherwise the backslashes put before % and _ would be
    // doubled again. For example "5%_a" becomes "5\%\_a" and then the pattern "%5\%\_a%".
    QString escaped = title;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    // An empty title gives "%%", which matches every title.
    return u'%' + escaped + u'%';
}

// The parameter numbers match the ?1 to ?3 in both count's query and kCallColumns, so the two
// select the same calls.
void bind_filter(Statement &s, const Filter &filter)
{
    s.bind(1, filter.fromMs);
    s.bind(2, filter.toMs);
    s.bind(3, title_pattern(filter.title));
}

// A word this version does not know, such as one written by another version, gives the fallback
// instead of failing the whole read.
template <typename E> E value_or(const QString &word, E fallback)
{
    E value = fallback;
    return from_key(word, &value) ? value : fallback;
}

// A NULL column and an unknown word both give no value; for a run's ending, NULL means the run is
// still under way.
template <typename E> std::optional<E> optional_value(const Statement &s, int column)
{
    E value{};
    if (s.is_null(column) || !from_key(s.text(column), &value))
        return std::nullopt;
    return value;
}

// A field as a spreadsheet reads it: quoted when it holds a separator, a
// quote or a line break; a text it would take for a formula kept as text.
QString csv_field(const QString &text, bool isText)
{
    QString field = text;
    // Only fields marked as text get the guard. For example the title "=SUM(A1)" is written as
    // "'=SUM(A1)". Times and labels are left as they are.
    if (isText && !field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.at(0)))
        field.prepend(u'\'');
    // Quoting comes after the guard, so an added "'" stays inside the quotes. For example: a "b",c
    // becomes "a ""b"",c" with the whole field wrapped in quotes.
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

} // namespace

// With first equal to last, the range runs from that day's China midnight to the next one, exactly
// kDayMs. The end is exclusive, to match "time < ?2".
Filter days(const QDate &first, const QDate &last)
{
    Filter f;
    f.fromMs = china_day_start(first);
    f.toMs = china_day_start(last) + kDayMs;
    return f;
}

// A failure of Database::open is passed on. Otherwise its database, which may be null, becomes
// m_db, and a null m_db makes count, each_call and runs answer with nothing.
Result<History> History::open(const QString &folder, QStringList *notices)
{
    Result<std::shared_ptr<Database>> opened = Database::open(folder, Database::Mode::Browse, notices);
    if (!opened)
        return opened.failure();
    History h;
    h.m_db = *opened;
    return h;
}

Result<int> History::count(const Filter &filter) const
{
    if (!m_db)
        return 0;
    // This is the same WHERE as kCallColumns, so a model can size itself from this count and page
    // through each_call.
    Statement s(*m_db, "SELECT count(*) FROM calls WHERE time >= ?1 AND time < ?2 AND title LIKE ?3 ESCAPE '\\'");
    bind_filter(s, filter);
    // count(*) always yields a row, so getting no row means the query failed.
    if (!s.next())
        return Failure(m_db->failure());
    return int(s.integer(0));
}

Result<QVector<CallRow>> History::calls(const Filter &filter, bool newestFirst, int offset, int limit) const
{
    QVector<CallRow> rows;
    // If each_call fails, the rows collected so far are dropped.
    const Result<int> read = each_call(
        filter, newestFirst, [&rows](const CallRow &row) { rows << row; }, offset, limit);
    if (!read)
        return read.failure();
    return rows;
}

Result<int> History::each_call(const Filter &filter, bool newestFirst, const std::function<void(const CallRow &)> &each,
                               int offset, int limit) const
{
    if (!m_db)
        return 0;
    // The id breaks ties between calls sent in the same millisecond. That keeps the order total,
    // so a call does not move between pages read with different offsets.
    const QByteArray sql = QByteArray(kCallColumns) +
                           (newestFirst ? " ORDER BY c.time DESC, c.id DESC" : " ORDER BY c.time, c.id") +
                           " LIMIT ?4 OFFSET ?5";
    Statement s(*m_db, sql.constData());
    bind_filter(s, filter);
    // A negative limit is passed as is, which SQLite reads as no limit; a negative offset is
    // raised to 0.
    s.bind(4, qint64(limit));
    s.bind(5, qint64(qMax(0, offset)));
    int count = 0;
    // One row is reused for every call, and each field is overwritten each time. A callback that
    // keeps rows must copy them, as calls does with <<.
    CallRow row;
    while (s.next()) {
        row.id = s.integer(0);
        row.run = s.integer(1);
        row.call.sentMs = s.integer(2);
        row.call.offerId = s.text(3);
        row.call.title = s.text(4);
        row.call.step = value_or(s.text(5), Step::Apply);
        row.call.outcome = value_or(s.text(6), Outcome::Other);
        row.call.code = s.text(7);
        row.call.words = s.text(8);
        row.call.httpStatus = int(s.integer(9));
        row.call.durationMs = s.integer(10);
        row.origin = value_or(s.text(11), Origin::Window);
        row.ending = optional_value<Ending>(s, 12);
        each(row);
        ++count;
    }
    // next() returns false both after the last row and on an error, so failed() tells the two
    // apart. Rows already handed to `each` stay handed.
    if (s.failed())
        return Failure(m_db->failure());
    return count;
}

// Runs are chosen by their start time only; the filter's title is not used here.
Result<QVector<RunRow>> History::runs(const Filter &filter) const
{
    QVector<RunRow> rows;
    if (!m_db)
        return rows;
    Statement s(*m_db, "SELECT id, started, ended, origin, given, tried, ending FROM runs"
                       " WHERE started >= ?1 AND started < ?2 ORDER BY started, id");
    s.bind(1, filter.fromMs);
    s.bind(2, filter.toMs);
    while (s.next()) {
        RunRow row;
        row.id = s.integer(0);
        row.startedMs = s.integer(1);
        // A run under way has no end time stored, so endedMs stays empty.
        if (!s.is_null(2))
            row.endedMs = s.integer(2);
        row.origin = value_or(s.text(3), Origin::Window);
        row.given = int(s.integer(4));
        row.tried = int(s.integer(5));
        row.ending = optional_value<Ending>(s, 6);
        rows << row;
    }
    if (s.failed())
        return Failure(m_db->failure());
    return rows;
}

QStringList csv_header()
{
    // The order of these names must match the fields that csv_line writes.
    return {QStringLiteral("时间"),       QStringLiteral("商品 id"),   QStringLiteral("商品名称"),
            QStringLiteral("步骤"),       QStringLiteral("结果"),      QStringLiteral("平台代码"),
            QStringLiteral("平台的回应"), QStringLiteral("HTTP 状态"), QStringLiteral("用时（毫秒）"),
            QStringLiteral("来源")};
}

QByteArray csv_header_line()
{
    QStringList header;
    for (const QString &name : csv_header())
        header << csv_field(name, true);
    return (header.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

QByteArray csv_line(const CallRow &row)
{
    const Call &c = row.call;
    // Time, step, outcome and origin are produced by the program, so they skip the formula guard
    // but are still quoted where needed.
    const QStringList fields{csv_field(local_time_text(c.sentMs), false),
                             csv_field(c.offerId, true),
                             csv_field(c.title, true),
                             csv_field(label(c.step), false),
                             csv_field(label(c.outcome), false),
                             csv_field(c.code, true),
                             csv_field(c.words, true),
                             c.httpStatus ? QString::number(c.httpStatus) : QString(),
                             QString::number(c.durationMs),
                             csv_field(label(row.origin), false)};
    return (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

} // namespace journal
