#pragma once

#include "catalogue/offerrow.h"
#include "catalogue/value.h"
#include "result.h"

#include <QString>
#include <QVector>

#include <optional>

// What the program reads out of the trial centre's answers: the page count
// and the offers of a search answer, the page count and the offer ids of a
// page of offers already applied for. Only the matched array text is parsed
// as JSON; its values keep their exact kind. A failure's reason says, in one
// short line of Chinese, what was wrong with the answer.
namespace catalogue {

// The text between the earliest `open` that is followed on the same line by
// `close`, and the first such `close` (a non-greedy match whose wildcard
// stops at a line feed).
std::optional<QString> first_between(const QString &text, const QString &open, const QString &close);

// A search answer's page count: "pages": N }.
Result<qint64> search_page_count(const QString &answer);
// An applied-offers page's page count: data-pages="N".
Result<qint64> applied_page_count(const QString &page);

// The offers of one search answer ("items": [...] }}), each made into a row;
// no row when any record fails.
Result<OfferList> search_page_offers(const QString &answer);
// The offers of a JSON array text (any layout), each made into a row.
Result<OfferList> offers_from_array(const QString &arrayText);

// The ids of the offers on one applied-offers page ("items": [...] }</div>).
Result<QVector<Value>> applied_page_ids(const QString &page);

// The odds of winning: winners per thousand applicants (units divided by
// applicants, times 1000); nothing when nobody has applied yet.
std::optional<double> odds_per_mille(const Value &units, const Value &applicants);
// The odds as the table shows them: with two decimals, or "暂无人申请".
QString odds_text(const Value &units, const Value &applicants);
// A moment in milliseconds since 1970 (UTC) as local "yyyy-MM-dd HH:mm",
// seconds cut off; empty when it lies outside the years 1 to 9999.
QString minute_text(const Value &milliseconds);

// Leaves out every offer whose id came before in the list, and every offer
// whose id is among `applied`; the others keep their order.
OfferList without_repeats_and_applied(const OfferList &rows, const QVector<Value> &applied);

} // namespace catalogue
