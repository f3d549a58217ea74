// The fetch worker against the platform simulator: the calls it makes, the
// cookies each carries, its progress lines, what it delivers and how each
// failure ends it.

#include "catalogue/getproduct.h"
#include "net/httpclient.h"
#include "platform.h"
#include "session/cookiefile.h"
#include "testsupport.h"

#include <QtTest>

#include <QRegularExpression>

#include <ctime>

namespace {

// Collects what one worker run emitted. State lines and the failure line go into the same list in
// the order they arrived, so the last entry is always the run's final word, whether it ended well
// or failed.
struct Outcome
{
    QStringList lines;          // singal_state, in order
    QList<OfferList> delivered; // singal_product, each time
};

// Turns a row into its display strings, one per value in row order, so whole rows can be compared
// with QCOMPARE. gbkAndRedirectedAnswers uses this to match two runs cell by cell.
QStringList shown(const OfferRow &row)
{
    QStringList out;
    for (const catalogue::Value &v : row)
        out << v.shown();
    return out;
}

// Each cookie in the simulator's request log is an array whose first element is its name. Names
// are kept in the order the request sent them, so comparing with a list also checks their order.
QStringList cookie_names(const QJsonObject &request)
{
    QStringList names;
    for (const QJsonValue &c : request.value(QStringLiteral("cookies")).toArray())
        names << c.toArray().at(0).toString();
    return names;
}

// Returns the value of the first header whose name matches without regard to case. It returns an
// empty string when no header matches, which is what the x-csrf-token checks on applied-page calls
// rely on.
QString header(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &h : request.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return QString();
}

// Fixes the price text and the two numbers every test record shares, so a test varies only id,
// title and any extra JSON members passed through as more.
QByteArray record(const QByteArray &id, const QByteArray &title, const QByteArray &more = QByteArray())
{
    return offer_record(id, title, "99", 2, 3, more);
}

} // namespace

// Runs the fetch worker against one simulator shared by all tests. init gives each test a fresh
// scratch folder, a reset simulator and a new session whose cookies are written to the cookie
// file. fetch then runs a worker over some queries and returns what it emitted, and the
// simulator's request log shows what it sent.
class TestFetch : public QObject
{
    Q_OBJECT

private slots:
    // Starts the simulator once for the whole class. If it cannot start or cannot take the
    // platform's place, every test is aborted with the simulator's error text.
    void initTestCase();
    void init();
    void cleanup()
    {
        // The "time limit" row of failures lowers the first limit to 1000. Without this reset,
        // every later test would run with that one-second limit.
        platform::set_time_limits(20000, 10000);
        scratch.reset(); // back to the folder the test started in, before the next one is made
    }

    void callsAsSent();
    void wholeCatalogueQuery();
    void progressInOrder();
    void fieldsAndRemoval();
    void foundTwiceListedOnce();
    void gbkAndRedirectedAnswers();
    // Each row pairs a setup keyword, read by failures, with the text the worker's last line must
    // start with.
    void failures_data();
    void failures();
    void appliedFailures_data();
    void appliedFailures();
    void serverErrors_data();
    void serverErrors();
    void stopsWhenAsked();
    void verificationPages_data();
    void verificationPages();
    void unreadableAnswerKept();

private:
    Outcome fetch(const QStringList &queries);
    void set_offers(const QByteArray &query, const QList<QByteArray> &records);

    // One simulator serves every test, and init resets it before each one.
    Simulator sim;
    std::unique_ptr<ScratchDir> scratch;
    // The current test's session cookies. Tests compare the cookies sent on each request and the
    // text kept on disk against these names and values.
    CookieMap session;
};

void TestFetch::initTestCase()
{
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY2(sim.become_platform(&error), qPrintable(error));
}

// The scratch folder is made first. As cleanup's note implies, it is the working folder, so the
// cookie file written below and the relative "answers" folder checked by tests land inside it.
void TestFetch::init()
{
    scratch.reset(new ScratchDir(false));
    // Each test counts calls in the request log, so it must start from the simulator's reset state
    // with the new session.
    sim.reset();
    session = sim.new_session();
    write_cookie_file(session);
}

// The lambdas capture out by reference. That holds because run_to_end does not return until the
// worker has finished, and the worker lives only inside this function.
Outcome TestFetch::fetch(const QStringList &queries)
{
    Outcome out;
    GetProduct worker(queries);
    connect(&worker, &GetProduct::singal_state, this, [&](const QString &line) { out.lines << line; });
    connect(&worker, &GetProduct::singal_failed, this, [&](const QString &line) { out.lines << line; });
    connect(&worker, &GetProduct::singal_product, this, [&](const OfferList &offers) { out.delivered << offers; });
    run_to_end(worker); // a run past the time limit fails the test
    return out;
}

// Builds the control body by joining strings. query is inserted as given, and each record is raw
// JSON text, joined with commas. An empty query sets the offers returned for the whole-catalogue
// search.
void TestFetch::set_offers(const QByteArray &query, const QList<QByteArray> &records)
{
    QByteArrayList all(records.begin(), records.end());
    const QJsonObject answer = sim.control_raw(QStringLiteral("/__sim/catalogue"),
                                               "{\"query\":\"" + query + "\",\"offers\":[" + all.join(',') + "]}");
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), QJsonDocument(answer).toJson());
}

// page_size 5 gives 眼霜's 13 offers three pages. With applied_page_size 2, the 5 applied offers
// also take three pages. Each query's calls are a count call on page 1 followed by pages 1 to n.
void TestFetch::callsAsSent()
{
    sim.config({{QStringLiteral("page_size"), 5}, {QStringLiteral("applied_page_size"), 2}});
    sim.control(QStringLiteral("/__sim/applied"), {{QStringLiteral("count"), 5}}); // three applied pages
    const Outcome out = fetch({QStringLiteral("q=眼霜"), QStringLiteral("cateId2=6")});
    QCOMPARE(out.delivered.size(), 1);

    // The log has two runs: all search POSTs first, then the applied-offers GETs. The first loop
    // stops at the first other path, and i carries on into the second loop.
    const QJsonArray log = sim.requests();
    const QString token = session.value(QStringLiteral("_tb_token_"));
    QStringList sessionNames;
    for (const CookieMap::Entry &e : session)
        sessionNames << e.first;
    // 眼霜: 13 offers, 3 pages of 5; 面膜 (cateId2=6): 45 offers, 9 pages; each with its count call.
    QStringList searches;
    int i = 0;
    for (; i < log.size(); ++i) {
        const QJsonObject r = log.at(i).toObject();
        if (r.value(QStringLiteral("path")).toString() != QLatin1String("/api3/call"))
            break;
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        searches << r.value(QStringLiteral("body")).toString() + QLatin1Char(' ') +
                        r.value(QStringLiteral("query")).toString();
        QCOMPARE(header(r, QStringLiteral("Referer")), sim.base() + QLatin1Char('/'));
        QCOMPARE(header(r, QStringLiteral("x-csrf-token")), token);
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        // Exactly the saved cookies, never what earlier answers set.
        QCOMPARE(cookie_names(r), sessionNames);
    }
    QStringList expected;
    // A query appears in the form body, percent-encoded as UTF-8, followed by &status=1. The text
    // after the space is the request's query string.
    const QString eyeCream = QStringLiteral("q=%E7%9C%BC%E9%9C%9C&status=1 what=show&page=%1&pageSize&api=x/search");
    const QString masks = QStringLiteral("cateId2=6&status=1 what=show&page=%1&pageSize&api=x/search");
    // The count call asks for page 1, then pages 1 to 3 follow. For masks, 45 offers at 5 per page
    // give pages 1 to 9.
    for (int page : {1, 1, 2, 3})
        expected << eyeCream.arg(page);
    for (int page : {1, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        expected << masks.arg(page);
    QCOMPARE(searches, expected);

    // Then one series over the applied-offers pages, carrying back what its answers set.
    QStringList applied;
    for (; i < log.size(); ++i) {
        const QJsonObject r = log.at(i).toObject();
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
        applied << r.value(QStringLiteral("path")).toString() + QLatin1Char('?') +
                       r.value(QStringLiteral("query")).toString();
        const QStringList names = cookie_names(r);
        for (const QString &name : sessionNames)
            QVERIFY2(names.contains(name), qPrintable(name));
        // The first applied answer sets _my_tr, so it must be absent on the first call and present
        // on every later one. _search_trace must never be carried into this series.
        QCOMPARE(names.contains(QStringLiteral("_my_tr")), applied.size() > 1);
        QVERIFY(!names.contains(QStringLiteral("_search_trace")));
        QVERIFY(header(r, QStringLiteral("x-csrf-token")).isEmpty());
    }
    // Three applied pages: one count call on page 1, then pages 1, 2 and 3.
    QCOMPARE(applied, (QStringList{QStringLiteral("/my/items.htm?&group=ING&page=1"),
                                   QStringLiteral("/my/items.htm?&group=ING&page=1"),
                                   QStringLiteral("/my/items.htm?&group=ING&page=2"),
                                   QStringLiteral("/my/items.htm?&group=ING&page=3")}));
}

// An empty query is the whole catalogue. Its form body is just status=1, with no query part and no
// leading separator.
void TestFetch::wholeCatalogueQuery()
{
    set_offers("", {record("11", "全场试用")});
    const Outcome out = fetch({QString()});
    QCOMPARE(out.delivered.size(), 1);
    QCOMPARE(out.delivered.first().size(), 1);
    const QJsonObject first = sim.requests().first().toObject();
    QCOMPARE(first.value(QStringLiteral("body")).toString(), QStringLiteral("status=1"));
}

// Three offers at 2 per page give 2 pages. The empty query gives 0 pages, so after its count call
// no page call follows. Page lines carry no trailing newline, while stage lines do.
void TestFetch::progressInOrder()
{
    sim.config({{QStringLiteral("page_size"), 2}});
    set_offers("cateId2=2", {record("1", "a"), record("2", "b"), record("3", "c")});
    set_offers("cateId2=15012", {});
    const Outcome out = fetch({QStringLiteral("cateId2=2"), QStringLiteral("cateId2=15012")});
    QCOMPARE(out.lines,
             (QStringList{QStringLiteral("开始获取选择的类别商品\n"), QStringLiteral("当前分类共2页\n"),
                          QStringLiteral("正在获取第1页商品信息..."), QStringLiteral("正在获取第2页商品信息..."),
                          QStringLiteral("当前分类共0页\n"), QStringLiteral("开始获取已申请过的商品...\n"),
                          QStringLiteral("总共已申请商品有0页\n")}));
    QCOMPARE(out.delivered.size(), 1);
    QCOMPARE(out.delivered.first().size(), 3);
    // A query of no pages makes no page call: 3 + 1 search calls in all.
    int searches = 0;
    for (const QJsonValue &r : sim.requests())
        searches += r.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api3/call");
    QCOMPARE(searches, 4);
}

// The applied ids mix numbers and texts. 7 and "8" remove the offers whose ids have the same kind.
// "9" does not remove the numeric 9, and 12345 matches nothing, so 6 records leave 4 rows. Text
// "5120034411" and numeric 5120034411 are both kept, since only ids of the same kind count as the
// same.
void TestFetch::fieldsAndRemoval()
{
    set_offers("cateId2=6", {record("9007199254740993", "大号 id", ",\"price\":100.0"),
                             record("\"5120034411\"", "文本 id", ",\"price\":\"99.00\",\"requestNum\":0"),
                             record("5120034411", "数字 id", ",\"totalNum\":1,\"requestNum\":3,\"price\":12.5"),
                             record("7", "已申请", ""), record("\"8\"", "文本已申请"), record("9", "数字不等于文本")});
    sim.control_raw(QStringLiteral("/__sim/applied"), "{\"ids\":[7,\"8\",\"9\",12345]}");
    const Outcome out = fetch({QStringLiteral("cateId2=6")});
    QCOMPARE(out.delivered.size(), 1);
    const OfferList &rows = out.delivered.first();
    QCOMPARE(rows.size(), 4);
    // Later members of a record replace earlier ones of the same name, as JSON readers do.
    QCOMPARE(
        shown(rows.at(0)),
        (QStringList{QStringLiteral("大号 id"), QStringLiteral("100.0"), QStringLiteral("2"), QStringLiteral("3"),
                     QStringLiteral("666.67"), QStringLiteral("2023-11-15 06:14"), QStringLiteral("2023-11-22 04:53"),
                     QStringLiteral("https://127.0.0.1:1/pic/1.jpg"), QStringLiteral("9007199254740993")}));
    // requestNum 0 is shown as text rather than as a number.
    QCOMPARE(rows.at(1)[offer::Odds].shown(), QStringLiteral("暂无人申请"));
    QCOMPARE(rows.at(1)[offer::Price].kind(), catalogue::Value::Kind::Text);
    QCOMPARE(rows.at(1)[offer::Id].kind(), catalogue::Value::Kind::Text);
    QCOMPARE(rows.at(2)[offer::Id].kind(), catalogue::Value::Kind::Whole);
    // This record's later totalNum 1 and requestNum 3 replace the defaults from record. Its odds
    // change from row 0's 666.67 to 333.33.
    QCOMPARE(rows.at(2)[offer::Odds].shown(), QStringLiteral("333.33"));
    QCOMPARE(rows.at(2)[offer::Price].shown(), QStringLiteral("12.5"));
    // The applied "9" is a text, the offer's 9 a number: it stays.
    QCOMPARE(rows.at(3)[offer::Title].shown(), QStringLiteral("数字不等于文本"));
}

// Ids 1 and 2 come back from both queries. The list keeps the order in which offers were first
// seen: the first query's offers, then only the new one from the second.
void TestFetch::foundTwiceListedOnce()
{
    set_offers("cateId2=6", {record("1", "面膜甲"), record("2", "面膜乙")});
    set_offers("q=面膜", {record("3", "面膜丙"), record("1", "面膜甲"), record("2", "面膜乙")});
    const Outcome out = fetch({QStringLiteral("cateId2=6"), QStringLiteral("q=面膜")});
    QCOMPARE(out.delivered.size(), 1);
    QStringList titles;
    for (const OfferRow &row : out.delivered.first())
        titles << row[offer::Title].shown();
    QCOMPARE(titles, (QStringList{QStringLiteral("面膜甲"), QStringLiteral("面膜乙"), QStringLiteral("面膜丙")}));
}

// The second run's search answers arrive in GBK after a 307 redirect. They must yield the same
// progress lines and the same displayed rows as plain answers.
void TestFetch::gbkAndRedirectedAnswers()
{
    const Outcome plain = fetch({QStringLiteral("cateId2=6")});
    QCOMPARE(plain.delivered.size(), 1);
    sim.config({{QStringLiteral("search_charset"), QStringLiteral("gbk")}, {QStringLiteral("search_redirect"), 307}});
    const Outcome gbk = fetch({QStringLiteral("cateId2=6")});
    QCOMPARE(gbk.lines, plain.lines);
    QCOMPARE(gbk.delivered.size(), 1);
    QCOMPARE(gbk.delivered.first().size(), plain.delivered.first().size());
    for (int i = 0; i < gbk.delivered.first().size(); ++i)
        QCOMPARE(shown(gbk.delivered.first().at(i)), shown(plain.delivered.first().at(i)));
    QVERIFY(sim.requests().size() > 2 * 3);
}

// Cookie-file problems use the prefix without a page. Call failures name page 1, or page 2 for the
// bad record. The stale suffix appears only on rows where an answer arrived but could not be read.
void TestFetch::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("line");
    const QString context = QStringLiteral("获取商品列表失败（cateId2=6）：");
    const QString page1 = QStringLiteral("获取商品列表失败（cateId2=6，第 1 页）：");
    const QString stale = QStringLiteral("（HTTP 200），可能 cookies 已失效，请重新登陆后再试");
    // clang-format off
    QTest::newRow("no cookie.txt")        << "no-file"    << context + QStringLiteral("读取 cookie.txt 失败：文件不存在，请先登陆账号");
    // In the written text [{name: 'x'}], column 3 is the unquoted n of name, where reading fails.
    QTest::newRow("unreadable cookie.txt")<< "bad-file"   << context + QStringLiteral("读取 cookie.txt 失败：第 1 行第 3 列");
    QTest::newRow("no _tb_token_")        << "no-token"   << context + QStringLiteral("cookie.txt 中没有 _tb_token_，请重新登陆");
    QTest::newRow("no answer")            << "close"      << page1 + QStringLiteral("连接被服务器中断，请稍后重试");
    QTest::newRow("time limit")           << "delay"      << page1 + QStringLiteral("连接超时（1 秒），请稍后重试");
    // The platform's answer for a session it no longer knows: named, never kept as a changed answer.
    QTest::newRow("session expired")      << "expired"    << page1 + QStringLiteral("账号已失效，请重新登陆");
    QTest::newRow("count not whole")      << "count"      << page1 + QStringLiteral("页数“\"3\"”不是整数") + stale;
    QTest::newRow("items not an array")   << "not-array"  << page1 + QStringLiteral("商品列表不是 JSON 数组") + stale;
    // With page_size 1, the bad second record, which has no totalNum, is the only offer on page 2.
    QTest::newRow("bad record on page 2") << "record"     << QStringLiteral("获取商品列表失败（cateId2=6，第 2 页）：第 1 条商品缺少“totalNum”") + stale;
    // clang-format on
}

// Two queries are passed, but every row fails during the first. So cateId2=2 is never fetched and
// the applied-offers stage never starts, as the check on its start line confirms.
void TestFetch::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, line);
    const QString api = QStringLiteral("/api3/call");
    if (setup == QLatin1String("no-file")) {
        QFile::remove(cookiefile::kFileName);
    } else if (setup == QLatin1String("bad-file")) {
        scratch->write(cookiefile::kFileName, "[{name: 'x'}]");
    } else if (setup == QLatin1String("no-token")) {
        // Only cookie2 is written, so the file lacks _tb_token_.
        CookieMap cookies;
        cookies.insert(QStringLiteral("cookie2"), session.value(QStringLiteral("cookie2")));
        write_cookie_file(cookies);
    } else if (setup == QLatin1String("close")) {
        sim.fault(api, QStringLiteral("close"));
    } else if (setup == QLatin1String("delay")) {
        // A one-second first limit against a three-second delay, matching the "1 秒" in the
        // expected line.
        platform::set_time_limits(1000, 10000);
        sim.fault(api, QStringLiteral("delay"), {{QStringLiteral("seconds"), 3}});
    } else if (setup == QLatin1String("expired")) {
        sim.expire_sessions();
    } else if (setup == QLatin1String("count")) {
        sim.fault(api, QStringLiteral("status"),
                  {{QStringLiteral("code"), 200}, {QStringLiteral("body"), QStringLiteral(R"({"pages":"3"})")}});
    } else if (setup == QLatin1String("not-array")) {
        sim.fault(api, QStringLiteral("status"),
                  {{QStringLiteral("code"), 200},
                   {QStringLiteral("body"), QStringLiteral(R"({"m":{"pages":1},"items":{"id":1}}})")}});
    } else if (setup == QLatin1String("record")) {
        sim.config({{QStringLiteral("page_size"), 1}});
        set_offers("cateId2=6",
                   {record("1", "好"), "{\"id\":2,\"title\":\"坏\",\"price\":1,\"requestNum\":3,\"startTime\":0,"
                                       "\"endTime\":0,\"pic\":\"//x/1.jpg\"}"});
    }
    const Outcome out = fetch({QStringLiteral("cateId2=6"), QStringLiteral("cateId2=2")});
    QVERIFY(out.delivered.isEmpty());
    // startsWith, not equality: a line for a kept answer ends with a note naming the saved file.
    QVERIFY2(out.lines.last().startsWith(line), qPrintable(out.lines.last()));
    QVERIFY(!out.lines.last().contains(session.value(QStringLiteral("_tb_token_")))); // never a cookie's value
    QVERIFY(!out.lines.contains(QStringLiteral("开始获取已申请过的商品...\n")));
    QVERIFY(!out.lines.last().contains(QLatin1Char('\n')));
    // Only an answer that could not be read is kept for a report.
    QCOMPARE(scratch->exists(QStringLiteral("answers")),
             line.endsWith(QStringLiteral("可能 cookies 已失效，请重新登陆后再试")));
}

// Each row sets one fault kind on the applied-offers path. body is the answer text, or the
// redirect target for "redirect". kept tells whether the answer is saved under answers.
void TestFetch::appliedFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("kept"); // an answer that could not be read is kept for a report
    // No answer, or the login page, say what they are: no guess that the cookies may have expired.
    QTest::newRow("no answer") << "close"
                               << ""
                               << "获取已申请商品失败（第 1 页）：连接被服务器中断，请稍后重试" << false;
    QTest::newRow("the login page") << "redirect"
                                    << "/mlapp/mytaobao.html"
                                    << "获取已申请商品失败（第 1 页）：账号已失效，请重新登陆" << false;
    QTest::newRow("no page count") << "status"
                                   << "<p>请登录</p>"
                                   << "获取已申请商品失败（第 1 页）：页面中没有页数" << true;
    QTest::newRow("no items") << "status"
                              << R"(<div data-pages="1"></div>)"
                              << "获取已申请商品失败（第 1 页）：回应中没有商品列表" << true;
    QTest::newRow("not an array") << "status"
                                  << R"(<div data-pages="1">{"items":{}}</div>)"
                                  << "获取已申请商品失败（第 1 页）：商品列表不是 JSON 数组" << true;
}

// The same text is given as both body and location. The redirect fault reads location, and the
// status fault reads body.
void TestFetch::appliedFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, body);
    QFETCH(QString, cause);
    QFETCH(bool, kept);
    sim.fault(QStringLiteral("/my/items.htm"), kind,
              {{QStringLiteral("code"), 200}, {QStringLiteral("body"), body}, {QStringLiteral("location"), body}});
    const Outcome out = fetch({QStringLiteral("cateId2=6")});
    // Offers already applied for must never reach an application run.
    QVERIFY(out.delivered.isEmpty());
    // A failure that keeps nothing ends with the cause itself as the last line.
    if (!kept) {
        QCOMPARE(out.lines.last(), cause);
        QVERIFY(!scratch->exists(QStringLiteral("answers")));
        return;
    }
    // A kept answer ends with a fixed closing line. The cause with the saved-file note is the line
    // before it, and the saved file ends with the answer's body.
    QCOMPARE(out.lines.last(), QStringLiteral("可能cookies已失效...\n也可能是出现某些未知错误！"));
    const QString line = out.lines.at(out.lines.size() - 2);
    static const QRegularExpression note(
        QStringLiteral("（回应已保存到 (answers/[^，]+-items\\.htm\\.txt)，报告问题时请附上）$"));
    const QRegularExpressionMatch m = note.match(line);
    QVERIFY2(line.startsWith(cause) && m.hasMatch(), qPrintable(line));
    QVERIFY(scratch->read(m.captured(1)).endsWith(body.toUtf8()));
}

// after 0 fails the count call. after 2 lets the count call and page 1 through and fails page 2.
// Applied rows are reached only after the search stage has finished.
void TestFetch::serverErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("after"); // calls to the path that are answered first
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    const QString search = QStringLiteral("/api3/call");
    const QString applied = QStringLiteral("/my/items.htm");
    for (const int code : {500, 502}) {
        const QString cause = QStringLiteral("服务器出错（HTTP %1），请稍后重试").arg(code);
        const QByteArray n = QByteArray::number(code);
        QTest::newRow(QByteArray("search count call " + n).constData())
            << search << 0 << code << QStringLiteral("获取商品列表失败（cateId2=6，第 1 页）：") + cause;
        QTest::newRow(QByteArray("search page 2 " + n).constData())
            << search << 2 << code << QStringLiteral("获取商品列表失败（cateId2=6，第 2 页）：") + cause;
        QTest::newRow(QByteArray("applied count call " + n).constData())
            << applied << 0 << code << QStringLiteral("获取已申请商品失败（第 1 页）：") + cause;
        QTest::newRow(QByteArray("applied page 2 " + n).constData())
            << applied << 2 << code << QStringLiteral("获取已申请商品失败（第 2 页）：") + cause;
    }
}

// The 502 body holds fragments that look like the platform's fields. The line must still report
// the HTTP code, so the status decides and not the body.
void TestFetch::serverErrors()
{
    QFETCH(QString, path);
    QFETCH(int, after);
    QFETCH(int, code);
    QFETCH(QString, line);
    // cateId2=6: 45 offers, two search pages; 15 applied offers, two applied pages.
    sim.control(QStringLiteral("/__sim/applied"), {{QStringLiteral("count"), 15}});
    if (code == 500) {
        sim.fault(path, QStringLiteral("status500"), {{QStringLiteral("after"), after}});
    } else {
        // A gateway's own error page, which might hold any text.
        sim.fault(path, QStringLiteral("status"),
                  {{QStringLiteral("after"), after},
                   {QStringLiteral("code"), code},
                   {QStringLiteral("body"),
                    QStringLiteral(R"(<html>Bad Gateway "pages":2} "items":[]}} data-pages="1"</html>)")}});
    }
    const Outcome out = fetch({QStringLiteral("cateId2=6")});
    QVERIFY(out.delivered.isEmpty());
    QCOMPARE(out.lines.last(), line);
    // The platform failed, not the session: no word of logging in again or of cookies.
    const QString all = out.lines.join(u'|');
    QVERIFY2(!all.contains(QStringLiteral("登陆")) && !all.contains(QStringLiteral("cookies")), qPrintable(all));
}

// A 30-second delay keeps the worker stuck in its first call. The interruption must end it within
// a second, well before that call's time limit.
void TestFetch::stopsWhenAsked()
{
    sim.fault(QStringLiteral("/api3/call"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}});
    Outcome out;
    GetProduct worker({QStringLiteral("cateId2=6")});
    connect(&worker, &GetProduct::singal_state, this, [&](const QString &line) { out.lines << line; });
    connect(&worker, &GetProduct::singal_failed, this, [&](const QString &line) { out.lines << line; });
    connect(&worker, &GetProduct::singal_product, this, [&](const OfferList &offers) { out.delivered << offers; });
    worker.start();
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    worker.requestInterruption();
    QVERIFY(worker.wait(2000));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // The worker signals from its own thread, so its lines reach out only when this thread
    // processes queued events.
    QCoreApplication::processEvents();
    // Quitting is no failure: nothing more is said, nothing delivered.
    QCOMPARE(out.lines, QStringList{QStringLiteral("开始获取选择的类别商品\n")});
    QVERIFY(out.delivered.isEmpty());
}

// after counts calls to the path answered normally before the verification answer. "redirect"
// sends the request elsewhere, and "page" returns the page in place.
void TestFetch::verificationPages_data()
{
    // The platform's verification page, where a search or an applied-offers page
    // was asked for: named as such, never as expired cookies, and the fetch stops.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("after"); // calls to the path that are answered first
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("line");
    const QString search = QStringLiteral("/api3/call");
    const QString applied = QStringLiteral("/my/items.htm");
    const QString redirected = QStringLiteral("平台要求验证：请在浏览器中打开 <verify> 完成验证后重试");
    const QString inPlace = QStringLiteral("平台要求验证：请在浏览器中打开淘宝网页完成验证后重试");
    QTest::newRow("search count call") << search << 0 << "redirect"
                                       << QStringLiteral("获取商品列表失败（cateId2=6，第 1 页）：") + redirected;
    QTest::newRow("search page 2") << search << 2 << "redirect"
                                   << QStringLiteral("获取商品列表失败（cateId2=6，第 2 页）：") + redirected;
    QTest::newRow("search page 2, the page in place")
        << search << 2 << "page" << QStringLiteral("获取商品列表失败（cateId2=6，第 2 页）：") + inPlace;
    QTest::newRow("applied count call") << applied << 0 << "redirect"
                                        << QStringLiteral("获取已申请商品失败（第 1 页）：") + redirected;
    QTest::newRow("applied page 2, the page in place")
        << applied << 2 << "page" << QStringLiteral("获取已申请商品失败（第 2 页）：") + inPlace;
}

// The expected lines hold <verify> where the worker names the simulator's address, so
// with_verify_placeholder is applied to the last line before comparing.
void TestFetch::verificationPages()
{
    QFETCH(QString, path);
    QFETCH(int, after);
    QFETCH(QString, answer);
    QFETCH(QString, line);
    // cateId2=6: 45 offers, two search pages; 15 applied offers, two applied pages.
    sim.control(QStringLiteral("/__sim/applied"), {{QStringLiteral("count"), 15}});
    sim.fault(path, QStringLiteral("verify"), {{QStringLiteral("after"), after}, {QStringLiteral("answer"), answer}});
    const Outcome out = fetch({QStringLiteral("cateId2=6"), QStringLiteral("cateId2=2")});
    QVERIFY(out.delivered.isEmpty());
    QCOMPARE(with_verify_placeholder(out.lines.last()), line);
    QVERIFY(!out.lines.join(u'|').contains(QStringLiteral("cookies")));
    // Nothing was asked after the verification page.
    const QJsonArray log = sim.requests();
    int toPath = 0;
    for (const QJsonValue &r : log)
        toPath += r.toObject().value(QStringLiteral("path")).toString() == path;
    // after answered calls plus the one that got the verification page: the worker made no call to
    // that path afterwards.
    QCOMPARE(toPath, after + 1);
    QVERIFY(QDir(QStringLiteral("answers")).isEmpty()); // the verification page is no changed answer
}

// The answer's body holds the session's real _tb_token_ value but no page count. The saved copy
// must show <已去掉> in its place and contain none of the session's cookie values.
void TestFetch::unreadableAnswerKept()
{
    // A changed search answer: kept for a report, without the session's values.
    sim.fault(QStringLiteral("/api3/call"), QStringLiteral("status"),
              {{QStringLiteral("code"), 200},
               {QStringLiteral("body"), QStringLiteral(R"({"model":{"paging":{"n":3}},"token":"%1"})")
                                            .arg(session.value(QStringLiteral("_tb_token_")))}});
    const Outcome out = fetch({QStringLiteral("cateId2=6")});
    QVERIFY(out.delivered.isEmpty());
    static const QRegularExpression kept(QStringLiteral(
        R"(^获取商品列表失败（cateId2=6，第 1 页）：回应中没有页数（HTTP 200），可能 cookies 已失效，请重新登陆后再试)"
        R"(（回应已保存到 (answers/[^，]+-call\.txt)，报告问题时请附上）$)"));
    const QRegularExpressionMatch m = kept.match(out.lines.last());
    QVERIFY2(m.hasMatch(), qPrintable(out.lines.last()));
    const QByteArray text = scratch->read(m.captured(1));
    QVERIFY2(text.contains("请求：POST https://127.0.0.1:"), text.constData());
    QVERIFY2(text.contains("表单：cateId2=6&status=1\n"), text.constData());
    QVERIFY2(text.contains(R"({"model":{"paging":{"n":3}},"token":"<已去掉>"})"), text.constData());
    for (const CookieMap::Entry &e : session)
        QVERIFY2(!text.contains(e.second.toUtf8()), qPrintable(e.first));
}

// main is written out so that TZ is set and tzset called before QCoreApplication exists. That way
// the expected times in fieldsAndRemoval are formatted for UTC+8.
int main(int argc, char *argv[])
{
    qputenv("TZ", "Asia/Shanghai"); // the times are written for UTC+8
    ::tzset();
    net::keep_tls_state_until_exit();
    QCoreApplication app(argc, argv);
    TestFetch tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fetch.moc"
