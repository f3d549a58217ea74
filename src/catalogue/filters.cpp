/*
 * Filters offers by keywords in their titles and sorts them by price, start or end text, or odds.
 * filter_offers turns each keyword list into Keyword matchers that point into the lists' own
 * UTF-16 buffers. It buckets the index of each surviving offer by the first keep keyword it holds,
 * then copies the buckets out in keyword order. sort_offers first builds one key per offer (a
 * PriceKey, the shown text or odds_key), then hands the keys to sort_by, which stable-sorts an
 * index vector and moves the rows into a new list. keep_matching and drop_matching are
 * filter_offers with the other side left out.
 */
#include "catalogue/filters.h"

#include "catalogue/answers.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <numeric>

namespace catalogue {

namespace {

// Titles are short and keywords shorter: a plain scan for the keyword's
// first character, then a compare, beats a general search set up per call.
struct Keyword
{
    const char16_t *text;
    int size;

    bool found_in(const QString &title) const
    {
        // A keyword longer than the title cannot fit, and this check also keeps `last` below from
        // pointing before the start of the buffer.
        if (size > title.size())
            return false;
        const char16_t *p = reinterpret_cast<const char16_t *>(title.utf16());
        // The last start at which the whole keyword still fits: for a title of 5 characters and a
        // keyword of 2, last is p + 3, so starts 0 to 3 are tried.
        const char16_t *const last = p + title.size() - size;
        for (; p <= last; ++p) {
            // Testing the first character first skips std::equal at most positions; matchers
            // leaves out empty keywords, so text[0] always exists.
            if (*p == text[0] && std::equal(text + 1, text + size, p + 1))
                return true;
        }
        return false;
    }
};

// The keywords' texts stay in `keywords`, which must outlive the result.
std::vector<Keyword> matchers(const QStringList &keywords)
{
    std::vector<Keyword> out;
    out.reserve(size_t(keywords.size()));
    for (const QString &k : keywords) {
        // Empty keywords get no matcher, so every matcher has at least one character.
        if (!k.isEmpty())
            out.push_back({reinterpret_cast<const char16_t *>(k.utf16()), int(k.size())});
    }
    return out;
}

// The first keyword the title holds, or -1.
int first_match(const QString &title, const std::vector<Keyword> &keywords)
{
    // Keywords are tried in list order, so an offer holding several keywords goes to the earliest
    // of them.
    for (size_t k = 0; k < keywords.size(); ++k) {
        if (keywords[k].found_in(title))
            return int(k);
    }
    return -1;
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
        // The pattern takes an optional sign and then digits with an optional fraction, or a
        // fraction alone, with blanks around: "99.00", " -5 " and ".5" read as numbers. It is
        // static, so it is built only once.
        static const QRegularExpression decimal(QStringLiteral(R"(^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\s*$)"));
        if (decimal.match(price.shown()).hasMatch()) {
            numeric = true;
            // Trimmed because the pattern lets blanks surround the number.
            value = price.shown().trimmed().toDouble();
            return;
        }
        text = price.shown();
    }

    int compare(const PriceKey &o) const
    {
        // Any numeric key comes before any text key, whatever its value.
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
    // Sorting indexes rather than rows keeps each key paired with its row while rows are moved
    // only once.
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
    // QString::split keeps empty parts by default: "a\n\nb\n" gives ["a", "", "b", ""], and
    // removeAll turns this into ["a", "b"].
    QStringList out = text.split(QLatin1Char('\n'));
    out.removeAll(QString());
    return out;
}

OfferList keep_matching(const OfferList &offers, const QStringList &keywords)
{
    return filter_offers(offers, keywords, std::nullopt);
}

OfferList drop_matching(const OfferList &offers, const QStringList &keywords)
{
    return filter_offers(offers, std::nullopt, keywords);
}

OfferList filter_offers(const OfferList &offers, const std::optional<QStringList> &keep,
                        const std::optional<QStringList> &drop)
{
    // Each offer goes to the first keep keyword it holds (or to the one group
    // there is without a keep list); then the groups one after another.
    const QStringList keepWords = keep.value_or(QStringList());
    const QStringList dropWords = drop.value_or(QStringList());
    const std::vector<Keyword> keepers = matchers(keepWords);
    const std::vector<Keyword> droppers = matchers(dropWords);
    // Given a keep list, there is one bucket per non-empty keep keyword. If that list holds no
    // usable keyword, first_match always returns -1 and no offer is kept.
    std::vector<std::vector<int>> groups(keep ? keepers.size() : 1);
    int kept = 0;
    for (int i = 0; i < offers.size(); ++i) {
        const QString &title = offers.at(i)[offer::Title].shown();
        const int group = keep ? first_match(title, keepers) : 0;
        // The drop test comes after the keep test, so a title holding a drop keyword is left out
        // even when it also holds a keep keyword.
        if (group < 0 || first_match(title, droppers) >= 0)
            continue;
        groups[size_t(group)].push_back(i);
        ++kept;
    }
    OfferList out;
    out.reserve(kept);
    // Buckets come out in keyword order; inside a bucket, offers stay in their delivered order.
    for (const std::vector<int> &indexes : groups) {
        for (int i : indexes)
            out.append(offers.at(i));
    }
    return out;
}

int compare_prices(const Value &a, const Value &b) { return PriceKey(a).compare(PriceKey(b)); }

double odds_key(const OfferRow &row)
{
    const std::optional<double> perMille = odds_per_mille(row[offer::Units], row[offer::Applicants]);
    // Infinity sorts offers with no applicants last under OddsUp and first under OddsDown.
    return perMille ? *perMille : std::numeric_limits<double>::infinity();
}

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
        // Start and end sort by their shown minute texts, compared as strings.
        sort_by_text(offers, offer::Start, sortId == StartUp);
        break;
    case EndUp:
    case EndDown:
        sort_by_text(offers, offer::End, sortId == EndUp);
        break;
    case OddsUp:
    case OddsDown: {
        std::vector<double> keys;
        keys.reserve(size_t(offers.size()));
        for (const OfferRow &row : offers)
            keys.push_back(odds_key(row));
        if (sortId == OddsUp)
            sort_by(offers, keys, [](double a, double b) { return a < b; });
        else
            sort_by(offers, keys, [](double a, double b) { return b < a; });
        break;
    }
    default:
        break; // no sort button is checked
    }
}

} // namespace catalogue
