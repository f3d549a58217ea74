#include "catalogue/answers.h"

#include "textdisplay.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <cmath>

namespace catalogue {

namespace {

using Json = nlohmann::json;

// A piece of an answer as a message quotes it: it can hold anything, and
// must neither break the log line nor forge one.
QString shortened(const QString &text) { return textdisplay::shown_excerpt(text, 20); }

Result<qint64> page_count(const std::optional<QString> &found, const QString &missing)
{
    if (!found)
        return Failure(missing);
    static const QRegularExpression whole(QStringLiteral(R"(^\s*([+-]?[0-9]+)\s*$)"));
    const QRegularExpressionMatch m = whole.match(*found);
    bool ok = false;
    qint64 pages = 0;
    if (m.hasMatch())
        pages = m.captured(1).toLongLong(&ok);
    if (!ok)
        return Failure(QStringLiteral("页数“%1”不是整数").arg(shortened(found->simplified())));
    return pages;
}

const QString kNotAnArray = QStringLiteral("商品列表不是 JSON 数组");

// The JSON array between "items": and `close`, or why there is none.
QString parse_items(const QString &text, const QString &close, Json *array)
{
    const std::optional<QString> found = first_between(text, QStringLiteral("\"items\":"), close);
    if (!found)
        return QStringLiteral("回应中没有商品列表");
    const QByteArray bytes = found->toUtf8();
    *array = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!array->is_array())
        return kNotAnArray;
    return QString();
}

// A number or a text of the answer as a Value; false for anything else.
bool to_value(const Json &j, bool numberAllowed, bool textAllowed, Value *out)
{
    if (j.is_string() && textAllowed) {
        const std::string &s = j.get_ref<const std::string &>();
        *out = Value::text(QString::fromUtf8(s.data(), int(s.size())));
        return true;
    }
    if (!numberAllowed)
        return false;
    if (j.is_number_unsigned())
        *out = Value::whole(quint64(j.get<std::uint64_t>()));
    else if (j.is_number_integer())
        *out = Value::whole(qint64(j.get<std::int64_t>()));
    else if (j.is_number_float())
        *out = Value::fraction(j.get<double>());
    else
        return false;
    return true;
}

enum class Allowed { Number, Text, Either };

// The member `name` of record number `n` (from 1), or why it cannot be used.
QString member(const Json &record, int n, const char *name, Allowed allowed, Value *out)
{
    const auto it = record.find(name);
    if (it == record.end())
        return QStringLiteral("第 %1 条商品缺少“%2”").arg(n).arg(QLatin1String(name));
    if (!to_value(*it, allowed != Allowed::Text, allowed != Allowed::Number, out)) {
        const QString wanted = allowed == Allowed::Number ? QStringLiteral("数字")
                               : allowed == Allowed::Text ? QStringLiteral("文本")
                                                          : QStringLiteral("数字或文本");
        return QStringLiteral("第 %1 条商品的“%2”不是%3").arg(n).arg(QLatin1String(name), wanted);
    }
    return QString();
}

QString make_row(const Json &record, int n, OfferRow *row)
{
    if (!record.is_object())
        return QStringLiteral("第 %1 条商品不是 JSON 对象").arg(n);
    Value title, price, units, applicants, start, end, pic, id;
    QString error;
    if (!(error = member(record, n, "title", Allowed::Text, &title)).isEmpty() ||
        !(error = member(record, n, "price", Allowed::Either, &price)).isEmpty() ||
        !(error = member(record, n, "totalNum", Allowed::Number, &units)).isEmpty() ||
        !(error = member(record, n, "requestNum", Allowed::Number, &applicants)).isEmpty() ||
        !(error = member(record, n, "startTime", Allowed::Number, &start)).isEmpty() ||
        !(error = member(record, n, "endTime", Allowed::Number, &end)).isEmpty() ||
        !(error = member(record, n, "pic", Allowed::Text, &pic)).isEmpty() ||
        !(error = member(record, n, "id", Allowed::Either, &id)).isEmpty())
        return error;
    const QString startText = minute_text(start);
    const QString endText = minute_text(end);
    if (startText.isEmpty() || endText.isEmpty())
        return QStringLiteral("第 %1 条商品的时间超出范围").arg(n);
    *row = OfferRow{{title, price, units, applicants, Value::text(odds_text(units, applicants)), Value::text(startText),
                     Value::text(endText), Value::text(QStringLiteral("https:") + pic.shown()), id},
                    start,
                    end};
    return QString();
}

// Each record of an array made into a row; no row if any record fails.
Result<OfferList> rows_of(const Json &array)
{
    OfferList rows;
    rows.reserve(int(array.size()));
    int n = 0;
    for (const Json &record : array) {
        OfferRow row;
        const QString error = make_row(record, ++n, &row);
        if (!error.isEmpty())
            return Failure(error);
        rows.append(std::move(row));
    }
    return rows;
}

// The local time's offset from UTC at a moment. Asking the system for every
// offer costs a look at the zone files each time, while the offset changes
// at most a few times a year: a day whose first and last second have the
// same offset has it all day, and is kept so (per thread).
std::optional<int> system_offset(qint64 seconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    return at.isValid() ? std::optional<int>(at.offsetFromUtc()) : std::nullopt;
}

std::optional<int> local_offset(qint64 seconds)
{
    constexpr qint64 kDay = 86400;
    constexpr int kChanges = INT_MIN + 1; // a day on which the offset changes
    thread_local QHash<qint64, int> days;
    const qint64 day = seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
    int offset = days.value(day, kChanges - 1);
    if (offset == kChanges - 1) {
        const std::optional<int> first = system_offset(day * kDay);
        const std::optional<int> last = system_offset(day * kDay + kDay - 1);
        if (!first || !last)
            return std::nullopt;
        if (days.size() > 100000)
            days.clear();
        offset = *first == *last ? *first : kChanges;
        days.insert(day, offset);
    }
    return offset == kChanges ? system_offset(seconds) : std::optional<int>(offset);
}

} // namespace

std::optional<QString> first_between(const QString &text, const QString &open, const QString &close)
{
    // Each line is looked at once: the closing marker is searched for only up
    // to the end of the line that holds the opening one, so an answer of many
    // lines with an opening and no closing marker costs one pass, not one pass
    // per line.
    const QStringView all(text);
    int from = 0;
    while (true) {
        const int start = text.indexOf(open, from);
        if (start < 0)
            return std::nullopt;
        const int inside = start + open.size();
        int lineEnd = text.indexOf(QLatin1Char('\n'), inside);
        if (lineEnd < 0)
            lineEnd = text.size();
        const int end = all.mid(inside, lineEnd - inside).indexOf(close);
        if (end >= 0)
            return text.mid(inside, end);
        if (lineEnd >= text.size())
            return std::nullopt;
        // No later opening on this line can find a close before its end either.
        from = lineEnd + 1;
    }
}

Result<qint64> search_page_count(const QString &answer)
{
    return page_count(first_between(answer, QStringLiteral("\"pages\":"), QStringLiteral("}")),
                      QStringLiteral("回应中没有页数"));
}

Result<qint64> applied_page_count(const QString &page)
{
    return page_count(first_between(page, QStringLiteral("data-pages=\""), QStringLiteral("\"")),
                      QStringLiteral("页面中没有页数"));
}

Result<OfferList> search_page_offers(const QString &answer)
{
    Json array;
    const QString error = parse_items(answer, QStringLiteral("}}"), &array);
    if (!error.isEmpty())
        return Failure(error);
    return rows_of(array);
}

Result<OfferList> offers_from_array(const QString &arrayText)
{
    // The whole text is the array: its layout (line breaks, records that end
    // in "}}") does not matter here as it does inside a search answer.
    const QByteArray bytes = arrayText.toUtf8();
    const Json array = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!array.is_array())
        return Failure(kNotAnArray);
    return rows_of(array);
}

Result<QVector<Value>> applied_page_ids(const QString &page)
{
    Json array;
    const QString error = parse_items(page, QStringLiteral("}</div>"), &array);
    if (!error.isEmpty())
        return Failure(error);
    QVector<Value> ids;
    int n = 0;
    for (const Json &record : array) {
        ++n;
        Value id;
        const QString wrong = record.is_object() ? member(record, n, "id", Allowed::Either, &id)
                                                 : QStringLiteral("第 %1 条商品不是 JSON 对象").arg(n);
        if (!wrong.isEmpty())
            return Failure(wrong);
        ids.append(id);
    }
    return ids;
}

std::optional<double> odds_per_mille(const Value &units, const Value &applicants)
{
    if (applicants.number() == 0)
        return std::nullopt;
    return units.number() / applicants.number() * 1000; // both steps in this order, as the odds are defined
}

QString odds_text(const Value &units, const Value &applicants)
{
    const std::optional<double> perMille = odds_per_mille(units, applicants);
    if (!perMille)
        return QStringLiteral("暂无人申请");
    const double odds = *perMille;
    // As printf's "%.2f" writes it in the C locale, whatever the user's locale.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, odds, std::chars_format::fixed, 2);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

QString minute_text(const Value &milliseconds)
{
    // Outside about ±9999 years the clock means nothing.
    constexpr double kLimit = 3.2e17;
    const double ms = milliseconds.number();
    if (!milliseconds.is_number() || !(std::fabs(ms) < kLimit))
        return QString();
    qint64 seconds = 0;
    if (milliseconds.kind() == Value::Kind::Whole) {
        const qint64 whole = milliseconds.shown().toLongLong();
        seconds = whole >= 0 ? whole / 1000 : -((-whole + 999) / 1000); // cut down, not towards zero
    } else {
        seconds = qint64(std::floor(ms / 1000));
    }
    const std::optional<int> offset = local_offset(seconds);
    if (!offset)
        return QString();
    const qint64 local = seconds + *offset;
    const qint64 days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    const qint64 inDay = local - days * 86400;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", date.year(), date.month(), date.day(), int(inDay / 3600),
                             int(inDay % 3600 / 60));
}

OfferList without_repeats_and_applied(const OfferList &rows, const QVector<Value> &applied)
{
    QSet<QString> skip;
    skip.reserve(applied.size() + rows.size());
    for (const Value &id : applied)
        skip.insert(id.identity());
    OfferList out;
    out.reserve(rows.size());
    for (const OfferRow &row : rows) {
        const QString id = row[offer::Id].identity();
        if (skip.contains(id))
            continue;
        skip.insert(id); // a later offer with the same id is the same offer again
        out.append(row);
    }
    return out;
}

} // namespace catalogue
