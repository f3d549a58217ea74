#pragma once

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>

#include <optional>

// Keeping and dropping offers by keywords of their titles, and the sort
// orders of the offer list.
namespace catalogue {

// The keywords of a keyword box: one per line, exactly as typed (blanks
// count, letter case counts). Empty lines are no keywords.
QStringList keywords(const QString &text);

// The offers whose title holds a keyword: first those of the first keyword,
// then those of the second that are not listed yet, and so on; each offer once.
OfferList keep_matching(const OfferList &offers, const QStringList &keywords);

// The offers whose title holds none of the keywords, in their order.
OfferList drop_matching(const OfferList &offers, const QStringList &keywords);

// Both in one pass, each only when given: what keep_matching keeps, less
// what drop_matching drops. Each offer is copied once.
OfferList filter_offers(const OfferList &offers, const std::optional<QStringList> &keep,
                        const std::optional<QStringList> &drop);

// The sort ids of the six sort buttons.
enum SortId {
    PriceUp = -2,
    PriceDown = -3,
    StartUp = -4,
    StartDown = -5,
    EndUp = -6,
    EndDown = -7,
};

// Two sort orders beyond the six sort buttons: by the odds of winning, the
// units offered per applicant (the table's 中奖率‰). An offer nobody has
// applied for yet has the best odds.
enum OddsOrder {
    OddsUp = -8,   // lowest odds first
    OddsDown = -9, // highest odds first
};

// The odds of an offer as a number to sort by: units per applicant, infinite
// when nobody has applied yet (where its odds text says "暂无人申请").
double odds_key(const OfferRow &row);

// Sorts by the order `sortId` names (a SortId or an OddsOrder), keeping
// offers with equal keys in their present order in both directions; any other
// id leaves the list as it is.
void sort_offers(OfferList &offers, int sortId);

// Prices compare by value when they are numbers or texts that read as decimal
// numbers ("99.00"); other texts come after those, character by character.
// Negative, zero or positive as `a` comes before, with or after `b`.
int compare_prices(const Value &a, const Value &b);

} // namespace catalogue
