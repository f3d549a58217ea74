#pragma once

#include "catalogue/offerrow.h"
#include "catalogue/value.h"

#include <QString>
#include <QVector>

#include <optional>

// What the program reads out of the trial centre's answers: the page count
// and the offers of a search answer, the page count and the offer ids of a
// page of offers already applied for. Only the matched array text is parsed
// as JSON; its values keep their exact kind. Failures come back as one line
// of Chinese saying what was wrong with the answer.
namespace catalogue {

// The text between the earliest `open` that is followed on the same line by
// `close`, and the first such `close` (a non-greedy match whose wildcard
// stops at a line feed).
std::optional<QString> first_between(const QString &text, const QString &open, const QString &close);

struct PageCount
{
    qint64 pages = 0;
    QString error; // empty when the count was read
};
// A search answer's page count: "pages": N }.
PageCount search_page_count(const QString &answer);
// An applied-offers page's page count: data-pages="N".
PageCount applied_page_count(const QString &page);

struct Offers
{
    OfferList rows;
    QString error;
};
// The offers of one search answer ("items": [...] }}), each made into a row.
Offers search_page_offers(const QString &answer);
// The offers of a JSON array text (any layout), each made into a row.
Offers offers_from_array(const QString &arrayText);

struct Ids
{
    QVector<Value> ids;
    QString error;
};
// The ids of the offers on one applied-offers page ("items": [...] }</div>).
Ids applied_page_ids(const QString &page);

// The odds of winning: units per applicant times 1000, with two decimals, or
// "暂无人申请" when nobody has applied yet.
QString odds_text(const Value &units, const Value &applicants);
// A moment in milliseconds since 1970 (UTC) as local "yyyy-MM-dd HH:mm",
// seconds cut off; empty when it lies outside the years 1 to 9999.
QString minute_text(const Value &milliseconds);

// Leaves out every offer whose id came before in the list, and every offer
// whose id is among `applied`; the others keep their order.
OfferList without_repeats_and_applied(const OfferList &rows, const QVector<Value> &applied);

} // namespace catalogue
