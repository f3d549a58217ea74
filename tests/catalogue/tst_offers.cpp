// The widget-free rules of the offer catalogue: values as the platform wrote
// them, offer rows from records, the answers' page counts and arrays, repeats
// and applied offers, keyword filters, sorts and the category queries.

#include "catalogue/answers.h"
#include "catalogue/categories.h"
#include "catalogue/filters.h"
#include "catalogue/value.h"
#include "testsupport.h"

#include <QtTest>

#include <ctime>

using catalogue::Value;

// Tests the catalogue's widget-free rules through its headers. record and row_of turn JSON members
// into one-record arrays for offers_from_array, so the tests can check what a row shows and how
// the answers' page counts and item arrays are read. make_offer builds rows directly, without the
// parser, for the de-duplication, filter, sort and category-query rules. Each *_data slot feeds
// rows to the slot of the same name, which reads its columns with QFETCH; this macro registers
// Value::Kind so it can be a column type.
Q_DECLARE_METATYPE(Value::Kind)

namespace {

// A record with every member the rows use; `members` replaces or adds some
// ("\"price\":\"99.00\"") or, given as "-name", leaves one out.
QString record(const QStringList &members = {})
{
    // Each default is written as JSON text, so text values carry their own quotes; the members are
    // written out in this order.
    QList<QPair<QString, QString>> fields{{QStringLiteral("id"), QStringLiteral("1001")},
                                          {QStringLiteral("title"), QStringLiteral("\"补水面膜 10片装\"")},
                                          {QStringLiteral("price"), QStringLiteral("99")},
                                          {QStringLiteral("totalNum"), QStringLiteral("5")},
                                          {QStringLiteral("requestNum"), QStringLiteral("200")},
                                          {QStringLiteral("startTime"), QStringLiteral("1700000040000")},
                                          {QStringLiteral("endTime"), QStringLiteral("1700600000000")},
                                          {QStringLiteral("pic"), QStringLiteral("\"//img.example/1.jpg\"")}};
    // A member without a leading '-' replaces every field of the same name or, when there is none,
    // is appended after pic, so "\"extra\":{...}" comes last.
    for (const QString &m : members) {
        if (m.startsWith(QLatin1Char('-'))) {
            const QString name = m.mid(1);
            // Erase-remove drops every field with that name; a name that is absent leaves the list
            // unchanged.
            fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const auto &f) { return f.first == name; }),
                         fields.end());
            continue;
        }
        // Only the first colon splits the member, so a value with colons or a nested object stays
        // whole; the quotes are stripped from the name, so "\"price\"" matches price.
        const int colon = m.indexOf(QLatin1Char(':'));
        const QString name = m.left(colon).remove(QLatin1Char('"'));
        const QString value = m.mid(colon + 1);
        bool replaced = false;
        for (auto &f : fields) {
            if (f.first == name) {
                f.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            fields.append({name, value});
    }
    QStringList parts;
    for (const auto &f : fields)
        parts << QStringLiteral("\"%1\":%2").arg(f.first, f.second);
    // The result is a single line with no blanks; each value is pasted as given, so text that is
    // not valid JSON reaches the parser unchanged.
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Parses a one-record array and returns its first row; when parsing fails it returns an empty
// OfferRow, and value(0) also gives one when the list is empty.
OfferRow row_of(const QStringList &members = {})
{
    const Result<OfferList> offers =
        catalogue::offers_from_array(QLatin1Char('[') + record(members) + QLatin1Char(']'));
    return offers.ok() ? offers->value(0) : OfferRow();
}

// A row for the list rules: a title, a price and start and end texts.
OfferRow make_offer(const QString &title, const Value &price = Value::whole(qint64(1)),
                    const QString &start = QString(), const QString &end = QString(), const Value &id = Value())
{
    // Only these five fields are set; every other field of the row keeps its default.
    OfferRow row;
    row[offer::Title] = Value::text(title);
    row[offer::Price] = price;
    row[offer::Start] = Value::text(start);
    row[offer::End] = Value::text(end);
    // When the given id shows as empty, the title text becomes the id, so rows built with
    // different titles stay distinct during repeat removal.
    row[offer::Id] = id.shown().isEmpty() ? Value::text(title) : id;
    return row;
}

// A list of texts written as plain UTF-8 literals.
QStringList L(std::initializer_list<const char *> texts)
{
    // Decodes each literal as UTF-8, so Chinese titles and keywords compare equal to the
    // QStringLiterals used elsewhere.
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Collects each row's shown title in list order; every list-rule test compares against this.
QStringList titles(const OfferList &list)
{
    QStringList out;
    for (const OfferRow &row : list)
        out << row[offer::Title].shown();
    return out;
}

} // namespace

// QtTest runs each private slot in turn; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestOffers : public QObject
{
    Q_OBJECT

private slots:
    void valuesKeepTheirKind_data();
    void valuesKeepTheirKind();
    void valueEquality_data();
    void valueEquality();

    void rowFields();
    void odds_data();
    void odds();
    void minutes_data();
    void minutes();

    void firstBetween_data();
    void firstBetween();
    void pageCounts_data();
    void pageCounts();
    void searchItems_data();
    void searchItems();
    void offersFromArray_data();
    void offersFromArray();
    void appliedIds_data();
    void appliedIds();
    void repeatsAndApplied();

    void keywordSplit_data();
    void keywordSplit();
    void keepAndDrop_data();
    void keepAndDrop();
    void sorts_data();
    void sorts();
    void sortsAreStable();
    void priceOrder_data();
    void priceOrder();

    void categoryTables();
    void chooseQueries_data();
    void chooseQueries();
};

// A JSON number stays whole or fraction according to how it is written, not according to its
// value: 100.0 stays a fraction and keeps its .0, and ids past 2^53 up to 2^64−1 stay exact
// wholes. Fractions show in their shortest round-trip form, with an exponent for 1.5e-07 and 1e+16
// but without one for 0.00012 and 1000000000000000.5.
void TestOffers::valuesKeepTheirKind_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<Value::Kind>("kind");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("whole")              << "99"                   << Value::Kind::Whole    << "99";
    QTest::newRow("negative whole")     << "-7"                   << Value::Kind::Whole    << "-7";
    // 2^53+1 has no exact double, so showing it unchanged shows it was not read through a double.
    QTest::newRow("id beyond 2^53")     << "9007199254740993"     << Value::Kind::Whole    << "9007199254740993";
    QTest::newRow("largest id")         << "18446744073709551615" << Value::Kind::Whole    << "18446744073709551615";
    QTest::newRow("fraction")           << "12.5"                 << Value::Kind::Fraction << "12.5";
    QTest::newRow("whole-valued float") << "100.0"                << Value::Kind::Fraction << "100.0";
    QTest::newRow("exponent")           << "1e3"                  << Value::Kind::Fraction << "1000.0";
    QTest::newRow("shortest form")      << "0.1"                  << Value::Kind::Fraction << "0.1";
    QTest::newRow("many digits")        << "123456789.123"        << Value::Kind::Fraction << "123456789.123";
    QTest::newRow("small")              << "0.00012"              << Value::Kind::Fraction << "0.00012";
    QTest::newRow("very small")         << "1.5e-7"               << Value::Kind::Fraction << "1.5e-07";
    QTest::newRow("very large")         << "1e16"                 << Value::Kind::Fraction << "1e+16";
    QTest::newRow("largest double")     << "1.7976931348623157e308" << Value::Kind::Fraction << "1.7976931348623157e+308";
    QTest::newRow("half past 10^15")    << "1000000000000000.5"   << Value::Kind::Fraction << "1000000000000000.5";
    QTest::newRow("negative fraction")  << "-2.5"                 << Value::Kind::Fraction << "-2.5";
    QTest::newRow("text")               << "\"99.00\""            << Value::Kind::Text     << "99.00";
    QTest::newRow("text with escapes")  << R"("a\"b\u4e2d\n")"    << Value::Kind::Text     << "a\"b中\n";
    // clang-format on
}

void TestOffers::valuesKeepTheirKind()
{
    QFETCH(QString, json);
    QFETCH(Value::Kind, kind);
    QFETCH(QString, shown);
    // The price field accepts every kind, so it serves as the probe for how a value is read.
    const OfferRow row = row_of({QStringLiteral("\"price\":") + json});
    QCOMPARE(row[offer::Price].kind(), kind);
    QCOMPARE(row[offer::Price].shown(), shown);
    if (kind != Value::Kind::Text) { // ids take numbers and texts alike
        const OfferRow byId = row_of({QStringLiteral("\"id\":") + json});
        QCOMPARE(byId[offer::Id].shown(), shown);
    }
}

// Equality goes by kind and then by value: a number never equals a text, while a whole and a
// fraction of the same value are equal.
void TestOffers::valueEquality_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same whole") << "5"
                                << "5" << true;
    QTest::newRow("whole and fraction") << "5"
                                        << "5.0" << true;
    QTest::newRow("number and text") << "5"
                                     << "\"5\"" << false;
    QTest::newRow("same text") << "\"5\""
                               << "\"5\"" << true;
    QTest::newRow("texts differ") << "\"5\""
                                  << "\"05\"" << false;
    // These two round to the same double, yet they must compare unequal.
    QTest::newRow("ids beyond 2^53 differ") << "9007199254740993"
                                            << "9007199254740992" << false;
    QTest::newRow("fractions") << "0.5"
                               << "5e-1" << true;
    // Numbers are equal only when their values are exactly equal, whatever a
    // double would round them to; equality and identity agree on every row.
    // clang-format off
    QTest::newRow("beyond 2^53, whole and fraction")   << "9007199254740993"     << "9007199254740992.0"     << false;
    QTest::newRow("2^53, whole and fraction")          << "9007199254740992"     << "9007199254740992.0"     << true;
    QTest::newRow("2^53, whole and exponent")          << "9007199254740992"     << "9.007199254740992e15"   << true;
    QTest::newRow("largest id and the nearest double") << "18446744073709551615" << "1.8446744073709552e19"  << false;
    // 2^63 is past qint64's maximum, yet it is still matched exactly against the fraction with the
    // same value.
    QTest::newRow("2^63, whole and fraction")          << "9223372036854775808"  << "9223372036854775808.0"  << true;
    QTest::newRow("-2^63, whole and fraction")         << "-9223372036854775808" << "-9.223372036854775808e18" << true;
    // The fraction is exactly 2^64, one more than the whole, so they differ even though the
    // whole's nearest double is 2^64.
    QTest::newRow("2^64 has no whole number")          << "18446744073709551615" << "18446744073709551616.0" << false;
    QTest::newRow("zero and negative zero")            << "0"                    << "-0.0"                   << true;
    QTest::newRow("fraction and its text")             << "12.5"                 << "\"12.5\""               << false;
    // 0.10000000000000000555 reads to the same double as 0.1, so the two fraction spellings are
    // equal.
    QTest::newRow("one tenth, two spellings")          << "0.1"                  << "0.10000000000000000555" << true;
    QTest::newRow("texts of ids beyond 2^53")          << "\"9007199254740993\"" << "\"9007199254740992\""  << false;
    // clang-format on
}

// Checks == in both orders, !=, and identity(), so keying by identity() agrees with == and
// equality is symmetric.
void TestOffers::valueEquality()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    const Value va = row_of({QStringLiteral("\"id\":") + a})[offer::Id];
    const Value vb = row_of({QStringLiteral("\"id\":") + b})[offer::Id];
    QCOMPARE(va == vb, equal);
    QCOMPARE(vb == va, equal);
    QCOMPARE(va != vb, !equal);
    QCOMPARE(va.identity() == vb.identity(), equal);
    // The repeat and applied-offer removal goes by the same rule.
    OfferList rows;
    rows << make_offer(QStringLiteral("a"), Value::whole(qint64(1)), QString(), QString(), va);
    // The single row's id equals the applied id exactly when the values are equal; in that case
    // the row is removed and the list is left empty.
    QCOMPARE(catalogue::without_repeats_and_applied(rows, {vb}).isEmpty(), equal);
    rows << make_offer(QStringLiteral("b"), Value::whole(qint64(1)), QString(), QString(), vb);
    // Two rows with equal ids collapse to one; rows with unequal ids are both kept.
    QCOMPARE(catalogue::without_repeats_and_applied(rows, {}).size(), equal ? 1 : 2);
}

void TestOffers::rowFields()
{
    // The members extra and shopName are not among the row's fields and must not stop the record
    // from being read.
    const Result<OfferList> offers = catalogue::offers_from_array(
        QLatin1Char('[') +
        record({QStringLiteral("\"price\":\"99.00\""), QStringLiteral("\"extra\":{\"a\":[1,2]}"),
                QStringLiteral("\"shopName\":\"x\"")}) +
        QLatin1Char(']'));
    QUORBEL_VERIFY_OK(offers);
    QCOMPARE(offers->size(), 1);
    const OfferRow &row = offers->first();
    // Iterating a row visits its fields in a fixed order: title, price, units, applicants, odds,
    // start, end, picture, id. Odds are derived: 5 units against 200 applicants give 5/200×1000 =
    // 25.00. The picture's scheme-relative address gains "https:", and the times show as local
    // minutes.
    QStringList shown;
    for (const Value &v : row)
        shown << v.shown();
    QCOMPARE(shown, (QStringList{QStringLiteral("补水面膜 10片装"), QStringLiteral("99.00"), QStringLiteral("5"),
                                 QStringLiteral("200"), QStringLiteral("25.00"), QStringLiteral("2023-11-15 06:14"),
                                 QStringLiteral("2023-11-22 04:53"), QStringLiteral("https://img.example/1.jpg"),
                                 QStringLiteral("1001")}));
    // Units given as JSON 5 stay Whole, and a price given as text stays Text, trailing zeros
    // included.
    QCOMPARE(row[offer::Units].kind(), Value::Kind::Whole);
    QCOMPARE(row[offer::Price].kind(), Value::Kind::Text);
}

// Odds are units per applicant times 1000, shown with two decimals: 1/3 gives 333.33, 2/3 gives
// 666.67, 7/3 gives 2333.33 with no cap at 1000, and 1.5/4 gives 375.00. 1/8000 gives 0.125, a tie
// that rounds to the even 0.12. Zero applicants, written 0 or 0.0, give the fixed text instead of
// a division.
void TestOffers::odds_data()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("applicants");
    QTest::addColumn<QString>("odds");
    // clang-format off
    QTest::newRow("a third")            << "1"   << "3"    << "333.33";
    QTest::newRow("two thirds")         << "2"   << "3"    << "666.67";
    QTest::newRow("two zeros")          << "5"   << "200"  << "25.00";
    QTest::newRow("a tie rounds even")  << "1"   << "8000" << "0.12";
    QTest::newRow("more than 1000")     << "7"   << "3"    << "2333.33";
    QTest::newRow("fractions")          << "1.5" << "4"    << "375.00";
    QTest::newRow("nobody yet")         << "5"   << "0"    << "暂无人申请";
    QTest::newRow("nobody yet, 0.0")    << "5"   << "0.0"  << "暂无人申请";
    // clang-format on
}

void TestOffers::odds()
{
    QFETCH(QString, units);
    QFETCH(QString, applicants);
    QFETCH(QString, odds);
    // Only units and applicants vary; the row's other members keep record's defaults.
    const OfferRow row =
        row_of({QStringLiteral("\"totalNum\":") + units, QStringLiteral("\"requestNum\":") + applicants});
    QCOMPARE(row[offer::Odds].shown(), odds);
    QCOMPARE(row[offer::Applicants].shown(), applicants); // as delivered
}

// Start times are epoch milliseconds, shown as the local minute and cut down toward minus
// infinity. 1700000099999 is 59.999 s after 1700000040000 and still shows the earlier minute. -1
// falls in the minute before the epoch's minute, and -60001 two minutes before it. A fractional
// millisecond is accepted.
void TestOffers::minutes_data()
{
    QTest::addColumn<QString>("milliseconds");
    QTest::addColumn<QString>("minute"); // in Asia/Shanghai, UTC+8; empty: out of range
    // clang-format off
    QTest::newRow("on the minute")          << "1700000040000"   << "2023-11-15 06:14";
    QTest::newRow("59.999 s past")          << "1700000099999"   << "2023-11-15 06:14";
    QTest::newRow("next minute")            << "1700000100000"   << "2023-11-15 06:15";
    QTest::newRow("fraction of a ms")       << "1700000099999.5" << "2023-11-15 06:14";
    QTest::newRow("the epoch")              << "0"               << "1970-01-01 08:00";
    QTest::newRow("before it, cut down")    << "-1"              << "1970-01-01 07:59";
    QTest::newRow("a minute before")        << "-60001"          << "1970-01-01 07:58";
    QTest::newRow("next century")           << "4102444800000"   << "2100-01-01 08:00";
    // This is the last millisecond of year 9999 in UTC, but shifted to UTC+8 it lands past that
    // year, so it counts as out of range.
    QTest::newRow("beyond year 9999")       << "253402300799999" << "";
    QTest::newRow("absurd")                 << "1e300"           << "";
    // clang-format on
}

void TestOffers::minutes()
{
    QFETCH(QString, milliseconds);
    QFETCH(QString, minute);
    const Result<OfferList> offers = catalogue::offers_from_array(
        QLatin1Char('[') + record({QStringLiteral("\"startTime\":") + milliseconds}) + QLatin1Char(']'));
    // An empty expected minute means the whole array must fail with the out-of-range message for
    // record 1, records being counted from 1.
    if (minute.isEmpty()) {
        QCOMPARE(failure_text(offers), QStringLiteral("第 1 条商品的时间超出范围"));
    } else {
        QUORBEL_VERIFY_OK(offers);
        QCOMPARE(offers->first()[offer::Start].shown(), minute);
    }
}

// first_between returns the text after the first opening marker up to the first closing marker on
// the same line. A line that holds the opening marker but no close is passed over, and the search
// goes on to later lines. Blanks are kept, not trimmed.
void TestOffers::firstBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found"); // "<none>" when nothing matches
    const QString none = QStringLiteral("<none>");
    QTest::newRow("plain") << R"({"pages":3})"
                           << "3";
    QTest::newRow("shortest") << R"({"pages":3},{"x":1})"
                              << "3";
    QTest::newRow("not across a line feed") << "{\"pages\":3\n}" << none;
    QTest::newRow("a later line") << "{\"pages\":3\n{\"pages\": 4 }"
                                  << " 4 ";
    // The first line has no "}", so it is skipped; on the second line the text runs from the first
    // marker to the "}", taking in the second marker: 2"pages":5.
    QTest::newRow("later on the same line") << "\"pages\":1\n\"pages\":2\"pages\":5}"
                                            << "2\"pages\":5";
    QTest::newRow("missing") << R"({"page":3})" << none;
    // A marker followed directly by the close gives an empty text, which is not the same as
    // finding nothing.
    QTest::newRow("empty") << R"({"pages":})"
                           << "";
    QTest::newRow("closing marker ends the line") << "\"pages\":3}\nrest"
                                                  << "3";
    // An opening marker with nothing after it finds nothing.
    QTest::newRow("opening marker ends the text") << "x\n\"pages\":" << none;
    // Every line opens but none closes, and the final "}" stands on a line without the marker, so
    // nothing is found.
    QTest::newRow("close only on the last line")
        << QString(QStringLiteral("\"pages\":[]\n")).repeated(5) + QStringLiteral("}") << none;
    QTest::newRow("after many lines without a close")
        << QString(QStringLiteral("\"pages\":[]\n")).repeated(5) + QStringLiteral("\"pages\": 9}") << " 9";
    // An answer of 40,000 lines that each open and none closes, the close
    // after them: each line is looked at once.
    QTest::newRow("40,000 open lines") << QString(QStringLiteral("\"pages\":[]\n")).repeated(40000) +
                                              QStringLiteral("}")
                                       << none;
}

void TestOffers::firstBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, found);
    const std::optional<QString> got =
        catalogue::first_between(text, QStringLiteral("\"pages\":"), QStringLiteral("}"));
    QCOMPARE(got.value_or(QStringLiteral("<none>")), found);
}

// A search answer takes its count from the text between "pages": and the next "}" on that line; an
// applied-offers page takes it from the data-pages attribute. The count must be a whole number
// that fits qint64: a quoted "3", 2.5 or a 20-digit number is refused, and the error quotes the
// raw text.
void TestOffers::pageCounts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("search"); // else an applied-offers page
    QTest::addColumn<qint64>("pages");
    QTest::addColumn<QString>("error");
    // clang-format off
    QTest::newRow("search")                 << R"({"model":{"pagination":{"page":1,"pages":3},"items":[]}})" << true << qint64(3) << "";
    QTest::newRow("blanks around")          << R"({"pages": 12 })"       << true  << qint64(12) << "";
    QTest::newRow("zero")                   << R"({"pages":0})"          << true  << qint64(0)  << "";
    QTest::newRow("no count")               << R"({"success":false})"    << true  << qint64(0)  << "回应中没有页数";
    QTest::newRow("a text")                 << R"({"pages":"3"})"        << true  << qint64(0)  << "页数“\"3\"”不是整数";
    QTest::newRow("a fraction")             << R"({"pages":2.5})"        << true  << qint64(0)  << "页数“2.5”不是整数";
    QTest::newRow("too large")              << R"({"pages":99999999999999999999})" << true << qint64(0) << "页数“99999999999999999999”不是整数";
    // The raw text is cut to its first 20 characters, here the letters a to t, followed by an
    // ellipsis.
    QTest::newRow("long text is cut")       << R"({"pages":abcdefghijklmnopqrstuvwxyz})" << true << qint64(0) << "页数“abcdefghijklmnopqrst…”不是整数";
    // What the answer holds is quoted so that it can neither break nor forge the log line.
    QTest::newRow("control characters")     << QString::fromUtf8("{\"pages\":1\x01\x1b[2J\xc2\x9b\\}") << true << qint64(0) << R"(页数“1\x01\x1b[2J\x9b\\”不是整数)";
    // 19 digits plus an emoji make 21 UTF-16 units; cutting at 20 would split the emoji's
    // surrogate pair, so only the 19 digits are kept.
    QTest::newRow("cut between characters") << QString::fromUtf8("{\"pages\":1234567890123456789\xf0\x9f\x98\x80}") << true << qint64(0) << "页数“1234567890123456789…”不是整数";
    QTest::newRow("applied")                << R"(<div class="pager" data-pages="4"></div>)" << false << qint64(4) << "";
    QTest::newRow("applied, none")          << R"(<div data-pages="0">)" << false << qint64(0)  << "";
    QTest::newRow("applied, missing")       << "<html>请登录</html>"      << false << qint64(0)  << "页面中没有页数";
    QTest::newRow("applied, not a number")  << R"(<i data-pages="x">)"   << false << qint64(0)  << "页数“x”不是整数";
    // clang-format on
}

void TestOffers::pageCounts()
{
    QFETCH(QString, answer);
    QFETCH(bool, search);
    QFETCH(qint64, pages);
    QFETCH(QString, error);
    const Result<qint64> count =
        search ? catalogue::search_page_count(answer) : catalogue::applied_page_count(answer);
    // A successful result must give an empty failure text, so this one comparison checks both the
    // outcome and the message.
    QCOMPARE(failure_text(count), error);
    QCOMPARE(count.ok() ? *count : 0, pages);
}

// search_page_offers takes the items array from the answer, ending it at the first "}}" on its
// line, then reads each record. The first bad record fails the whole answer, and the message names
// its 1-based number and the offending member.
void TestOffers::searchItems_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");
    const QString good = record();
    const auto answer = [](const QString &items) {
        return QStringLiteral(R"({"success":true,"model":{"pagination":{"pages":1},"items":%1}})").arg(items);
    };
    QTest::newRow("two offers") << answer(QLatin1Char('[') + good + QLatin1Char(',') + good + QLatin1Char(']')) << 2
                                << "";
    QTest::newRow("empty") << answer(QStringLiteral("[]")) << 0 << "";
    QTest::newRow("no items") << R"({"success":false,"message":"请先登录"})" << 0 << "回应中没有商品列表";
    // The array opens, but the line ends before any "}}", so no list is found.
    QTest::newRow("items not on one line") << "{\"items\":[\n]}}" << 0 << "回应中没有商品列表";
    QTest::newRow("not an array") << answer(QStringLiteral(R"({"a":1)")) << 0 << "商品列表不是 JSON 数组";
    // The array is cut at the first "}}" of the line, which falls inside the record, leaving
    // [{"x":{"y":1, which is not valid JSON.
    QTest::newRow("cut short by }}") << answer(QStringLiteral(R"([{"x":{"y":1}}])")) << 0 << "商品列表不是 JSON 数组";
    QTest::newRow("not an object") << answer(QLatin1Char('[') + good + QStringLiteral(",7]")) << 0
                                   << "第 2 条商品不是 JSON 对象";
    // The member types are checked: title must be text, totalNum and the times must be numbers
    // (null is refused), and id must be a number or text (true is refused).
    QTest::newRow("no title") << answer(QLatin1Char('[') + record({QStringLiteral("-title")}) + QLatin1Char(']')) << 0
                              << "第 1 条商品缺少“title”";
    QTest::newRow("title a number") << answer(QLatin1Char('[') + record({QStringLiteral("\"title\":5")}) +
                                              QLatin1Char(']'))
                                    << 0 << "第 1 条商品的“title”不是文本";
    QTest::newRow("units a text") << answer(QLatin1Char('[') + record({QStringLiteral("\"totalNum\":\"5\"")}) +
                                            QLatin1Char(']'))
                                  << 0 << "第 1 条商品的“totalNum”不是数字";
    QTest::newRow("time null") << answer(QLatin1Char('[') + record({QStringLiteral("\"endTime\":null")}) +
                                         QLatin1Char(']'))
                               << 0 << "第 1 条商品的“endTime”不是数字";
    QTest::newRow("id true") << answer(QLatin1Char('[') + record({QStringLiteral("\"id\":true")}) + QLatin1Char(']'))
                             << 0 << "第 1 条商品的“id”不是数字或文本";
    // Only the second record lacks pic, yet no rows come back, because one bad record fails them
    // all.
    QTest::newRow("no pic") << answer(QLatin1Char('[') + good + QLatin1Char(',') + record({QStringLiteral("-pic")}) +
                                      QLatin1Char(']'))
                            << 0 << "第 2 条商品缺少“pic”";
}

void TestOffers::searchItems()
{
    QFETCH(QString, answer);
    QFETCH(int, rows);
    QFETCH(QString, error);
    const Result<OfferList> offers = catalogue::search_page_offers(answer);
    QCOMPARE(failure_text(offers), error);
    QCOMPARE(offers.ok() ? offers->size() : 0, rows);
}

void TestOffers::offersFromArray_data()
{
    // An array text on its own is read whole, whatever its layout; only in a
    // search answer does the array end at the first "}}" of its line.
    QTest::addColumn<QString>("arrayText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");
    const QString good = record();
    const QString nested = record({QStringLiteral("\"extra\":{\"a\":{\"b\":1}}")});
    QTest::newRow("one line") << QLatin1Char('[') + good + QLatin1Char(',') + good + QLatin1Char(']') << 2 << "";
    // The record's last member is a nested object, so the record text ends in "}}}" and must still
    // be read whole.
    QTest::newRow("a record ending in }}") << QLatin1Char('[') + nested + QLatin1Char(']') << 1 << "";
    QTest::newRow("over several lines, as written by hand")
        << QStringLiteral("[\n  ") + good + QStringLiteral(",\n  ") + nested + QStringLiteral("\n]\n") << 2 << "";
    QTest::newRow("empty") << "[]" << 0 << "";
    QTest::newRow("an object") << good << 0 << "商品列表不是 JSON 数组";
    // A member name without quotes is not JSON, so the whole array is refused.
    QTest::newRow("not JSON") << "[{id:1}]" << 0 << "商品列表不是 JSON 数组";
    QTest::newRow("a record fails") << QLatin1Char('[') + good + QStringLiteral(",7]") << 0
                                    << "第 2 条商品不是 JSON 对象";
}

void TestOffers::offersFromArray()
{
    QFETCH(QString, arrayText);
    QFETCH(int, rows);
    QFETCH(QString, error);
    const Result<OfferList> offers = catalogue::offers_from_array(arrayText);
    QCOMPARE(failure_text(offers), error);
    QCOMPARE(offers.ok() ? offers->size() : 0, rows);
}

// The items array is found inside the page markup, and every record must carry an id. identity()
// writes numbers with an n prefix and texts with a t prefix, so 5 and "6" give n5 and t6.
void TestOffers::appliedIds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("error");
    QTest::newRow("ids of both kinds")
        << R"(<div data-pages="1"></div><div id="J_items">{"page":1,"items":[{"id":5,"title":"a"},{"id":"6"}]}</div>)"
        << QStringList{QStringLiteral("n5"), QStringLiteral("t6")} << "";
    QTest::newRow("none") << R"(<div>{"items":[]}</div>)" << QStringList() << "";
    QTest::newRow("no items") << "<p>请求已过期，请刷新页面</p>" << QStringList() << "回应中没有商品列表";
    QTest::newRow("no id") << R"(<div>{"items":[{"title":"a"}]}</div>)" << QStringList() << "第 1 条商品缺少“id”";
    QTest::newRow("not json") << R"(<div>{"items":[{id:1}]}</div>)" << QStringList() << "商品列表不是 JSON 数组";
}

void TestOffers::appliedIds()
{
    QFETCH(QString, page);
    QFETCH(QStringList, ids);
    QFETCH(QString, error);
    const Result<QVector<Value>> found = catalogue::applied_page_ids(page);
    QCOMPARE(failure_text(found), error);
    QStringList got;
    // A failed result gives no ids, so got stays empty, as each failing row expects.
    for (const Value &id : found.ok() ? *found : QVector<Value>())
        got << id.identity();
    QCOMPARE(got, ids);
}

void TestOffers::repeatsAndApplied()
{
    // Reads the JSON as a record's id, so each id keeps the kind and exactness that parsing gives
    // it.
    const auto id = [](const QString &json) { return row_of({QStringLiteral("\"id\":") + json})[offer::Id]; };
    OfferList rows;
    // Each title is its id's JSON text, so the expected lists name the ids as written. Without
    // applied ids, the second "1" repeats the first and drops, while the two ids past 2^53 stay
    // apart. With applied ids, "1" removes both text rows, 3.0 removes 3 by value,
    // 9007199254740992 removes only its exact match, and 1.0 still goes as a repeat of 1.
    for (const QString &json : {QStringLiteral("1"), QStringLiteral("\"1\""), QStringLiteral("2"),
                                QStringLiteral("1.0"), QStringLiteral("9007199254740993"), QStringLiteral("3"),
                                QStringLiteral("\"1\""), QStringLiteral("9007199254740992")})
        rows << make_offer(json, Value::whole(qint64(1)), QString(), QString(), id(json));
    // Found twice (by value: 1 and 1.0), listed once at its first place; a
    // number never matches a text.
    QCOMPARE(
        titles(catalogue::without_repeats_and_applied(rows, {})),
        (QStringList{QStringLiteral("1"), QStringLiteral("\"1\""), QStringLiteral("2"),
                     QStringLiteral("9007199254740993"), QStringLiteral("3"), QStringLiteral("9007199254740992")}));
    // Applied offers go, every copy; an applied id matching nothing removes nothing.
    QCOMPARE(titles(catalogue::without_repeats_and_applied(
                 rows, {id(QStringLiteral("\"1\"")), id(QStringLiteral("3.0")), id(QStringLiteral("9007199254740992")),
                        id(QStringLiteral("77"))})),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("9007199254740993")}));
}

// keywords splits the text on line feeds and drops empty lines, but keeps blanks inside a line, so
// " 面膜 " stays padded and empty text gives no keywords.
void TestOffers::keywordSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keywords");
    QTest::newRow("two lines") << "面膜\n口红" << QStringList{QStringLiteral("面膜"), QStringLiteral("口红")};
    QTest::newRow("trailing line break") << "面膜\n" << QStringList{QStringLiteral("面膜")};
    QTest::newRow("empty lines") << "\n面膜\n\n口红\n" << QStringList{QStringLiteral("面膜"), QStringLiteral("口红")};
    QTest::newRow("blanks kept") << " 面膜 \n" << QStringList{QStringLiteral(" 面膜 ")};
    QTest::newRow("nothing") << "" << QStringList();
}

void TestOffers::keywordSplit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keywords);
    QCOMPARE(catalogue::keywords(text), keywords);
}

// keep_matching goes through the keywords in order and, for each, adds the titles containing it in
// list order, listing each title only once. With 口红 first, 面膜口红套装 and 口红 礼盒 come before 补水面膜.
// drop_matching removes every title that contains any keyword. Matching is by substring and
// case-sensitive, so "bb" misses BB霜, and a keyword's trailing blank must also occur in the title.
void TestOffers::keepAndDrop_data()
{
    QTest::addColumn<QStringList>("keep"); // empty: keep filter off
    QTest::addColumn<QStringList>("drop"); // empty: drop filter off
    QTest::addColumn<QStringList>("shown");
    const QStringList none;
    // clang-format off
    QTest::newRow("keep in keyword order")   << L({"口红", "面膜"}) << none << L({"面膜口红套装", "口红 礼盒", "补水面膜"});
    QTest::newRow("keep lists each once")    << L({"面膜", "口红"}) << none << L({"补水面膜", "面膜口红套装", "口红 礼盒"});
    QTest::newRow("keep is case-sensitive")  << L({"bb"})         << none << QStringList();
    QTest::newRow("keep matches blanks")     << L({"口红 "})      << none << L({"口红 礼盒"});
    QTest::newRow("drop")                    << none << L({"口红"})        << L({"补水面膜", "BB霜", "防晒喷雾"});
    QTest::newRow("drop several")            << none << L({"口红", "BB"})  << L({"补水面膜", "防晒喷雾"});
    QTest::newRow("drop after keep")         << L({"面膜"}) << L({"口红"}) << L({"补水面膜"});
    // clang-format on
}

void TestOffers::keepAndDrop()
{
    QFETCH(QStringList, keep);
    QFETCH(QStringList, drop);
    QFETCH(QStringList, shown);
    OfferList list;
    for (const QString &t : {QStringLiteral("补水面膜"), QStringLiteral("面膜口红套装"), QStringLiteral("口红 礼盒"),
                             QStringLiteral("BB霜"), QStringLiteral("防晒喷雾")})
        list << make_offer(t);
    // An empty keyword list turns its filter off instead of keeping nothing, and keep runs before
    // drop, as the "drop after keep" row expects.
    if (!keep.isEmpty())
        list = catalogue::keep_matching(list, keep);
    if (!drop.isEmpty())
        list = catalogue::drop_matching(list, drop);
    QCOMPARE(titles(list), shown);
}

// Sort ids -2 to -7 pick price, start or end, each first going up and then down; -1 and any other
// id leave the list as given. Prices compare by value across kinds: b's 9, then c's 99.5, then a's
// text 100.00. The non-number 面议 comes after every number going up, and going down is the exact
// reverse, so it comes first. Start and end texts order minute by minute, and a's and d's starts
// differ by one minute.
void TestOffers::sorts_data()
{
    QTest::addColumn<int>("sortId");
    QTest::addColumn<QStringList>("order");
    // clang-format off
    QTest::newRow("price up")    << -2 << L({"b", "c", "a", "d"});
    QTest::newRow("price down")  << -3 << L({"d", "a", "c", "b"});
    QTest::newRow("start up")    << -4 << L({"c", "a", "d", "b"});
    QTest::newRow("start down")  << -5 << L({"b", "d", "a", "c"});
    QTest::newRow("end up")      << -6 << L({"d", "c", "b", "a"});
    QTest::newRow("end down")    << -7 << L({"a", "b", "c", "d"});
    QTest::newRow("none")        << -1 << L({"a", "b", "c", "d"});
    QTest::newRow("unknown id")  << 3  << L({"a", "b", "c", "d"});
    // clang-format on
}

void TestOffers::sorts()
{
    QFETCH(int, sortId);
    QFETCH(QStringList, order);
    OfferList list{make_offer(QStringLiteral("a"), Value::text(QStringLiteral("100.00")),
                              QStringLiteral("2024-03-02 10:00"), QStringLiteral("2024-04-04 00:00")),
                   make_offer(QStringLiteral("b"), Value::whole(qint64(9)), QStringLiteral("2024-03-09 08:00"),
                              QStringLiteral("2024-04-03 00:00")),
                   make_offer(QStringLiteral("c"), Value::fraction(99.5), QStringLiteral("2024-03-01 23:59"),
                              QStringLiteral("2024-04-02 00:00")),
                   make_offer(QStringLiteral("d"), Value::text(QStringLiteral("面议")),
                              QStringLiteral("2024-03-02 10:01"), QStringLiteral("2024-04-01 00:00"))};
    // sort_offers sorts the list in place.
    catalogue::sort_offers(list, sortId);
    QCOMPARE(titles(list), order);
}

void TestOffers::sortsAreStable()
{
    const QString day1 = QStringLiteral("2024-03-01 10:00");
    const QString day2 = QStringLiteral("2024-03-02 10:00");
    // a, c and d all have the price 5, each as a different kind; b's 1 is the only smaller price.
    OfferList list{make_offer(QStringLiteral("a"), Value::whole(qint64(5)), day2),
                   make_offer(QStringLiteral("b"), Value::whole(qint64(1)), day1),
                   make_offer(QStringLiteral("c"), Value::fraction(5.0), day1),
                   make_offer(QStringLiteral("d"), Value::text(QStringLiteral("5.00")), day2)};
    // Equal keys keep their order, also going down.
    catalogue::sort_offers(list, catalogue::PriceDown);
    QCOMPARE(titles(list),
             (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("b")}));
    // By start time, then by price: equal prices stay in start-time order.
    catalogue::sort_offers(list, catalogue::StartUp);
    // After PriceDown the order is a, c, d, b, so the earlier-start rows c and b keep that order,
    // followed by a and d.
    QCOMPARE(titles(list),
             (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("d")}));
    // b's 1 comes first; c, a and d tie at 5 and keep the start-time order.
    catalogue::sort_offers(list, catalogue::PriceUp);
    QCOMPARE(titles(list),
             (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d")}));
}

// compare_prices orders numbers and numeric texts by value, puts texts that do not read as a
// number after every number, and orders those texts among themselves as text; "1.2.3" is such a
// text, so it comes after "2".
void TestOffers::priceOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of compare(a, b)
    // clang-format off
    QTest::newRow("decimal texts by value")  << "\"99.00\""  << "\"100.00\"" << -1;
    QTest::newRow("number and decimal text") << "100"        << "\"99.5\""   << 1;
    QTest::newRow("equal in value")          << "5"          << "\"5.00\""   << 0;
    QTest::newRow("whole and fraction")      << "5"          << "5.0"        << 0;
    QTest::newRow("numbers before texts")    << "1000000"    << "\"面议\""    << -1;
    QTest::newRow("texts among themselves")  << "\"b\""      << "\"a\""      << 1;
    QTest::newRow("negative")                << "\"-1\""     << "0"          << -1;
    QTest::newRow("not quite a number")      << "\"1.2.3\""  << "\"2\""      << 1;
    // clang-format on
}

void TestOffers::priceOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const Value va = row_of({QStringLiteral("\"price\":") + a})[offer::Price];
    const Value vb = row_of({QStringLiteral("\"price\":") + b})[offer::Price];
    const int got = catalogue::compare_prices(va, vb);
    // Only the sign is compared, so any magnitude passes; the reversed call must give the opposite
    // sign, or 0 both ways.
    QCOMPARE((got > 0) - (got < 0), order);
    const int back = catalogue::compare_prices(vb, va);
    QCOMPARE((back > 0) - (back < 0), -order);
}

void TestOffers::categoryTables()
{
    // The all-categories table holds a single query, the empty one.
    QCOMPARE(catalogue::总类id, QStringList{QString()});
    QCOMPARE(catalogue::大类id.size(), catalogue::kGroups);
    QCOMPARE(catalogue::小类id.size(), catalogue::kLeaves);
    // The per-group leaf counts add up to the leaf total, so a leaf's position is its group's
    // starting offset plus its index.
    QCOMPARE(std::accumulate(catalogue::kLeavesPerGroup.begin(), catalogue::kLeavesPerGroup.end(), 0),
             catalogue::kLeaves);
    // The keyword leaves stand first in six groups.
    QStringList keywordLeaves;
    for (int p = 0; p < catalogue::kLeaves; ++p) {
        if (catalogue::小类id.at(p).startsWith(QLatin1String("q=")))
            keywordLeaves << QString::number(p);
    }
    QCOMPARE(keywordLeaves.join(QLatin1Char(',')), QStringLiteral("0,14,25,59,74,86"));
    // Group 0 holds 14 leaves, so leaf 1 of group 1 lands at 14 + 1 = 15; group 8 starts at 94, so
    // its leaf 6 is at 94 + 6 = 100.
    QCOMPARE(catalogue::leaf_position(1, 1), 15);
    QCOMPARE(catalogue::leaf_position(8, 6), 100);
    // The empty query has a display name of its own.
    QCOMPARE(catalogue::query_name(QString()), QStringLiteral("全部分类"));
}

// choose_queries gives the single empty query when every leaf is ticked, whatever the group boxes
// say. Otherwise a group with its box ticked gives its group query, however many of its leaves are
// ticked, so group 3 with one leaf gives only cateId=40. Each other ticked leaf gives its leaf
// query.
void TestOffers::chooseQueries_data()
{
    QTest::addColumn<QList<int>>("groups");    // groups whose own box is ticked
    QTest::addColumn<QList<QPoint>>("leaves"); // ticked leaves as (group, leaf)
    QTest::addColumn<QStringList>("queries");
    QList<QPoint> allLeaves;
    for (int g = 0; g < catalogue::kGroups; ++g) {
        for (int l = 0; l < catalogue::kLeavesPerGroup[size_t(g)]; ++l)
            allLeaves << QPoint(g, l);
    }
    QList<QPoint> groupZero;
    // Group 0 has 14 leaves, at positions 0 to 13.
    for (int l = 0; l < 14; ++l)
        groupZero << QPoint(0, l);
    QList<QPoint> allButOne = allLeaves;
    // Drops group 8's last leaf; group 8's box is also left unticked in that row.
    allButOne.removeLast();
    // The expected queries are those of groups 0 to 7, then the leaf queries for group 8's six
    // remaining leaves, positions 94 to 99.
    QStringList allGroupsButLastLeaf = catalogue::大类id.mid(0, 8);
    allGroupsButLastLeaf << catalogue::小类id.mid(94, 6);
    // clang-format off
    QTest::newRow("nothing")                 << QList<int>() << QList<QPoint>() << QStringList();
    QTest::newRow("every leaf")              << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << allLeaves << QStringList{QString()};
    QTest::newRow("every leaf, no group")    << QList<int>() << allLeaves << QStringList{QString()};
    QTest::newRow("all but one leaf")        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << allButOne << allGroupsButLastLeaf;
    QTest::newRow("group 0")                 << QList<int>{0} << groupZero << L({"cateId=1"});
    QTest::newRow("group 0 and 女装")         << QList<int>{0} << (groupZero << QPoint(1, 1)) << L({"cateId=1", "cateId2=101"});
    QTest::newRow("眼霜")                     << QList<int>() << QList<QPoint>{{0, 0}} << L({"q=眼霜"});
    QTest::newRow("both 个人护理")             << QList<int>() << QList<QPoint>{{8, 2}, {6, 4}} << L({"cateId2=113", "cateId2=15014"});
    // The leaves are ticked in the order 13, 0, 5 but come back in leaf order 0, 5, 13, because
    // the ticks become a grid of flags.
    QTest::newRow("a group partly ticked")   << QList<int>() << QList<QPoint>{{2, 13}, {2, 0}, {2, 5}} << L({"q=茗品", "cateId2=68", "cateId2=74"});
    QTest::newRow("group box alone counts")  << QList<int>{3} << QList<QPoint>{{3, 1}} << L({"cateId=40"});
    // clang-format on
}

void TestOffers::chooseQueries()
{
    QFETCH(QList<int>, groups);
    QFETCH(QList<QPoint>, leaves);
    QFETCH(QStringList, queries);
    // One flag per group, and for each group one flag per leaf, all false until the listed ticks
    // set them.
    QVector<bool> groupTicked(catalogue::kGroups, false);
    for (int g : groups)
        groupTicked[g] = true;
    QVector<QVector<bool>> leafTicked;
    for (int g = 0; g < catalogue::kGroups; ++g)
        leafTicked << QVector<bool>(catalogue::kLeavesPerGroup[size_t(g)], false);
    for (const QPoint &p : leaves)
        leafTicked[p.x()][p.y()] = true;
    QCOMPARE(catalogue::choose_queries(groupTicked, leafTicked), queries);
}

// TZ is set and tzset called before QCoreApplication exists and before any test converts a time,
// so local time is UTC+8 on every host; otherwise the expected minutes would shift with the
// machine's zone.
int main(int argc, char *argv[])
{
    // Times are shown in local time: the cases are written for UTC+8.
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    QCoreApplication app(argc, argv);
    TestOffers tc;
    // Records this source file's directory, which QFINDTESTDATA uses to look for test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_offers.moc"
