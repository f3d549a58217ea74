// The trial centre's answers against whatever text a server sends. The input
// is the answer as UTF-8. Each extraction (the search answer's page count and
// offers, the applied-offers page's page count and ids) gives either its
// result or one short line of Chinese, never both; the marker search agrees
// with a plain reference search; and the cost of a reading grows no faster
// than the answer: the input repeated to about a quarter of a megabyte must
// be read within a generous CPU time (the worker reads answers of up to
// 32 MiB, where the quitting program cannot interrupt it).

#include "catalogue/answers.h"
#include "require.h"

#include <QRegularExpression>

#include <cstdint>

using fuzz::require;

namespace {

// The repeated input's size and the CPU time it may take. A linear reading of
// this much text, under the fuzzer's address checks, takes a few milliseconds;
// one that goes over the text again for every line takes seconds.
constexpr int kRepeatedSize = 256 * 1024;
constexpr double kRepeatedSeconds = 0.5;

// The first match of open(.*?)close where "." is no line feed, found the slow
// and obvious way.
std::optional<QString> reference_between(const QString &text, const QString &open, const QString &close)
{
    for (int start = text.indexOf(open); start >= 0; start = text.indexOf(open, start + 1)) {
        const int inside = start + open.size();
        const int end = text.indexOf(close, inside);
        const int lineEnd = text.indexOf(QLatin1Char('\n'), inside);
        if (end >= 0 && (lineEnd < 0 || lineEnd > end))
            return text.mid(inside, end - inside);
    }
    return std::nullopt;
}

void check_between(const QString &text, const QString &open, const QString &close)
{
    const std::optional<QString> found = catalogue::first_between(text, open, close);
    require(found == reference_between(text, open, close), "the marker search disagrees with the reference");
}

bool is_minute(const QString &text)
{
    static const QRegularExpression minute(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)"));
    return minute.match(text).hasMatch();
}

// A Result holds its value or one failure, never both: what is left to hold
// is that the failure's words fit one short line.
void check_count(const Result<qint64> &count)
{
    if (!count.ok())
        require(fuzz::one_line(count.failure().reason, 200), "a page count's failure not on one short line");
}

void check_offers(const Result<OfferList> &offers)
{
    if (!offers.ok()) {
        require(fuzz::one_line(offers.failure().reason, 200), "the offers' failure not on one short line");
        return;
    }
    for (const OfferRow &row : *offers) {
        require(row[offer::Title].kind() == catalogue::Value::Kind::Text, "a title that is no text");
        require(row[offer::Units].is_number() && row[offer::Applicants].is_number(), "counts that are no numbers");
        require(is_minute(row[offer::Start].shown()) && is_minute(row[offer::End].shown()), "a time not to the minute");
        require(row[offer::Picture].shown().startsWith(QStringLiteral("https:")), "a picture not on https");
        require(!row[offer::Odds].shown().isEmpty(), "no odds");
    }
}

void check_ids(const Result<QVector<catalogue::Value>> &ids)
{
    if (!ids.ok())
        require(fuzz::one_line(ids.failure().reason, 200), "the ids' failure not on one short line");
}

void read_all(const QString &text)
{
    check_count(catalogue::search_page_count(text));
    check_count(catalogue::applied_page_count(text));
    check_offers(catalogue::search_page_offers(text));
    check_ids(catalogue::applied_page_ids(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    read_all(text);
    check_between(text, QStringLiteral("\"pages\":"), QStringLiteral("}"));
    check_between(text, QStringLiteral("data-pages=\""), QStringLiteral("\""));
    check_between(text, QStringLiteral("\"items\":"), QStringLiteral("}}"));
    check_between(text, QStringLiteral("\"items\":"), QStringLiteral("}</div>"));

    if (text.isEmpty())
        return 0;
    QString repeated;
    repeated.reserve(kRepeatedSize + text.size());
    while (repeated.size() < kRepeatedSize)
        repeated += text;
    const double start = fuzz::cpu_seconds();
    read_all(repeated);
    require(fuzz::cpu_seconds() - start < kRepeatedSeconds, "reading the repeated answer takes too long");
    return 0;
}
