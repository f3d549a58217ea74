#pragma once

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace settingsfile {
struct ReadResult;
}

// How a delivered list becomes the offer list that is shown and applied
// for: the keyword filters, then the sort order. The window takes the rules
// from its keyword boxes and sort buttons, the command line from config.ini
// (as the window shows it after start) or from its options.
namespace catalogue {

struct ListRules
{
    std::optional<QStringList> keep; // keep only titles holding one of these, when switched on
    std::optional<QStringList> drop; // drop titles holding one of these, when switched on
    int sortId = -1;                 // a sort order (filters.h: SortId or OddsOrder); any other leaves the order as delivered
};

// Whether an id is one of the six sort buttons'.
bool is_button_sort(int sortId);

// The filters, then the sort: the offer list a delivery becomes.
OfferList arrange(const OfferList &delivered, const ListRules &rules);

// The rules config.ini holds, read as the window loads them: a list switched
// on by a non-zero switch, its keywords one per stored entry, and a sort id
// only when it names a sort button. Values that are missing count as off.
ListRules rules_from_settings(const settingsfile::ReadResult &settings);

} // namespace catalogue
