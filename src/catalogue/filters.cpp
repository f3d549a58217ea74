#include "catalogue/filters.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace catalogue {

namespace {

bool matches_any(const QString &title, const QStringList &keywords)
{
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString &k) { return title.contains(k); });
}

// How a price sorts: numbers and decimal texts by value, before other texts.
struct PriceKey
{
    bool numeric = false;
    double value = 0;
    QString text;

    explicit PriceKey(const Value &price)
    {
        if (price.is_number()) {
            numeric = true;
            value = price.number();
            return;
        }
        static const QRegularExpression decimal(QStringLiteral(R"(^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\s*$)"));
        if (decimal.match(price.shown()).hasMatch()) {
            numeric = true;
            value = price.shown().trimmed().toDouble();
            return;
        }
        text = price.shown();
    }

    int compare(const PriceKey &o) const
    {
        if (numeric != o.numeric)
            return numeric ? -1 : 1;
        if (numeric)
            return value < o.value ? -1 : (o.value < value ? 1 : 0);
        return text.compare(o.text);
    }
};

// Sorts stably by `before` on precomputed keys, so each key is made once.
template <typename Key, typename Before> void sort_by(OfferList &offers, const std::vector<Key> &keys, Before before)
{
    std::vector<int> order(size_t(offers.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return before(keys[size_t(a)], keys[size_t(b)]); });
    OfferList sorted;
    sorted.reserve(offers.size());
    for (int i : order)
        sorted.append(std::move(offers[i]));
    offers = std::move(sorted);
}

void sort_by_text(OfferList &offers, int field, bool ascending)
{
    std::vector<QString> keys;
    keys.reserve(size_t(offers.size()));
    for (const OfferRow &row : offers)
        keys.push_back(row[size_t(field)].shown());
    if (ascending)
        sort_by(offers, keys, [](const QString &a, const QString &b) { return a < b; });
    else
        sort_by(offers, keys, [](const QString &a, const QString &b) { return b < a; });
}

} // namespace

QStringList keywords(const QString &text)
{
    QStringList out = text.split(QLatin1Char('\n'));
    out.removeAll(QString());
    return out;
}

OfferList keep_matching(const OfferList &offers, const QStringList &keywords)
{
    OfferList kept;
    std::vector<bool> taken(size_t(offers.size()), false);
    for (const QString &keyword : keywords) {
        for (int i = 0; i < offers.size(); ++i) {
            if (!taken[size_t(i)] && offers.at(i)[offer::Title].shown().contains(keyword)) {
                taken[size_t(i)] = true;
                kept.append(offers.at(i));
            }
        }
    }
    return kept;
}

OfferList drop_matching(const OfferList &offers, const QStringList &keywords)
{
    OfferList left;
    left.reserve(offers.size());
    for (const OfferRow &row : offers) {
        if (!matches_any(row[offer::Title].shown(), keywords))
            left.append(row);
    }
    return left;
}

int compare_prices(const Value &a, const Value &b) { return PriceKey(a).compare(PriceKey(b)); }

void sort_offers(OfferList &offers, int sortId)
{
    switch (sortId) {
    case PriceUp:
    case PriceDown: {
        std::vector<PriceKey> keys;
        keys.reserve(size_t(offers.size()));
        for (const OfferRow &row : offers)
            keys.emplace_back(row[offer::Price]);
        if (sortId == PriceUp)
            sort_by(offers, keys, [](const PriceKey &a, const PriceKey &b) { return a.compare(b) < 0; });
        else
            sort_by(offers, keys, [](const PriceKey &a, const PriceKey &b) { return b.compare(a) < 0; });
        break;
    }
    case StartUp:
    case StartDown:
        sort_by_text(offers, offer::Start, sortId == StartUp);
        break;
    case EndUp:
    case EndDown:
        sort_by_text(offers, offer::End, sortId == EndUp);
        break;
    default:
        break; // no sort button is checked
    }
}

} // namespace catalogue
