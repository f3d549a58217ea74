/*
 * Builds ListRules from config.ini values and applies them: arrange filters first, then sorts the
 * filtered list.
 */
#include "catalogue/listrules.h"

#include "catalogue/filters.h"
#include "settingsfile.h"


namespace catalogue {

// SortId runs from -2 down to -7, so a button id lies between EndDown and PriceUp; -1 and the odds
// orders -8 and -9 fall outside.
bool is_button_sort(int sortId) { return sortId <= PriceUp && sortId >= EndDown; }

OfferList arrange(const OfferList &delivered, const ListRules &rules)
{
    OfferList list = filter_offers(delivered, rules.keep, rules.drop);
    sort_offers(list, rules.sortId);
    return list;
}

ListRules rules_from_settings(const settingsfile::ReadResult &settings)
{
    ListRules rules;
    // Each stored entry becomes one line, and keywords then drops empty lines.
    if (settings.keepSwitch.value_or(0) != 0)
        rules.keep = keywords(settingsfile::words_to_lines(settings.keepWords.value_or(QString())));
    if (settings.dropSwitch.value_or(0) != 0)
        rules.drop = keywords(settingsfile::words_to_lines(settings.dropWords.value_or(QString())));
    const int sortId = settings.sortId.value_or(-1);
    rules.sortId = is_button_sort(sortId) ? sortId : -1;
    return rules;
}

} // namespace catalogue
