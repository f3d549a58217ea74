#include "catalogue/listrules.h"

#include "catalogue/filters.h"
#include "settingsfile.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace catalogue {

bool is_button_sort(int sortId) { return sortId <= PriceUp && sortId >= EndDown; }

double odds_key(const OfferRow &row)
{
    // The same reading of the two numbers as the odds text the table shows.
    const double applicants = row[offer::Applicants].number();
    if (applicants == 0)
        return std::numeric_limits<double>::infinity();
    return row[offer::Units].number() / applicants;
}

void sort_list(OfferList &offers, int sortId)
{
    if (sortId != OddsUp && sortId != OddsDown) {
        sort_offers(offers, sortId);
        return;
    }
    std::vector<double> keys;
    keys.reserve(size_t(offers.size()));
    for (const OfferRow &row : offers)
        keys.push_back(odds_key(row));
    std::vector<int> order(size_t(offers.size()));
    std::iota(order.begin(), order.end(), 0);
    // Stable in both directions: offers of equal odds keep their order.
    if (sortId == OddsUp)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(b)] < keys[size_t(a)]; });
    OfferList sorted;
    sorted.reserve(offers.size());
    for (int i : order)
        sorted.append(std::move(offers[i]));
    offers = std::move(sorted);
}

OfferList arrange(const OfferList &delivered, const ListRules &rules)
{
    OfferList list = filter_offers(delivered, rules.keep, rules.drop);
    sort_list(list, rules.sortId);
    return list;
}

ListRules rules_from_settings(const settingsfile::ReadResult &settings)
{
    ListRules rules;
    if (settings.keepSwitch.value_or(0) != 0)
        rules.keep = keywords(settingsfile::words_to_lines(settings.keepWords.value_or(QString())));
    if (settings.dropSwitch.value_or(0) != 0)
        rules.drop = keywords(settingsfile::words_to_lines(settings.dropWords.value_or(QString())));
    const int sortId = settings.sortId.value_or(-1);
    rules.sortId = is_button_sort(sortId) ? sortId : -1;
    return rules;
}

} // namespace catalogue
