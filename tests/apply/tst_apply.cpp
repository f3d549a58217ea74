// Signed gateway calls and the application worker against the platform
// simulator: the signature, the address as the gateway receives it, runs of
// several lengths with their messages, mixed answers and every failure.

#include "apply/applyproduct.h"
#include "apply/gateway.h"
#include "net/httpclient.h"
#include "platform.h"
#include "session/cookiefile.h"
#include "testsupport.h"

#include <QtTest>

#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

namespace {

// Makes count entries starting at from, each with id 100 + i and a title ending in i, so they
// match the catalogue records init() loads: entries(3, 2) gives ids "103" and "104".
QVector<ApplyEntry> entries(int from, int count)
{
    QVector<ApplyEntry> out;
    for (int i = from; i < from + count; ++i)
        out.append({QString::number(100 + i), QStringLiteral("试用商品%1").arg(i)});
    return out;
}

// Counts, through calls_to, the logged requests under /h5/, which are the gateway's calls; other
// requests the simulator logs are left out.
int gateway_calls(const QJsonArray &log) { return calls_to(log, QStringLiteral("/h5/")); }

} // namespace

// The simulator is started once for the whole case and reset before each test; every test gets its
// own scratch directory and a fresh session written to the cookie file.
class TestApply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // The limits go back to 20000 and 10000 because noAnswerGoesOn lowers the first to 1000, and
    // releasing the scratch directory ends the test's files.
    void cleanup()
    {
        platform::set_time_limits(20000, 10000);
        scratch.reset();
    }

    void signatures_data();
    void signatures();
    void dataTemplates();
    void tokens_data();
    void tokens();
    void productIds_data();
    void productIds();
    void addressAsReceived_data();
    void addressAsReceived();
    void gatewayAnswers_data();
    void gatewayAnswers();
    void answerReadings_data();
    void answerReadings();

    void runs_data();
    void runs();
    void appliedTwiceAndStaleToken();
    void mixedAnswers_data();
    void mixedAnswers();
    void noSession_data();
    void noSession();
    void noAnswerGoesOn();
    void badIdsRefused_data();
    void serverErrors_data();
    void serverErrors();
    void badIdsRefused();
    void stopsWhenAsked();
    void platformWords_data();
    void platformWords();
    void staleTokenRenewed_data();
    void staleTokenRenewed();
    void renewalFailsAgain();
    void unreadableAnswerKept();

private:
    QStringList run(const QVector<ApplyEntry> &list);

    Simulator sim;
    std::unique_ptr<ScratchDir> scratch;
    // The cookies of the simulator's session for the current test; staleTokenRenewed replaces it
    // with a copy lacking the token cookies.
    CookieMap session;
};

void TestApply::initTestCase()
{
    QString error;
    // A failure here stops every test of the case, since none can run without the simulator.
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY2(sim.become_platform(&error), qPrintable(error));
}

void TestApply::init()
{
    scratch.reset(new ScratchDir(false));
    sim.reset();
    // Twenty offers the gateway knows, ids 100 to 119.
    QByteArrayList records;
    for (int i = 0; i < 20; ++i)
        records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":9,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.jpg\"}")
                       .arg(100 + i)
                       .arg(i)
                       .toUtf8();
    // One catalogue under the query cateId2=6, its offers the twenty records joined into one JSON
    // array.
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"cateId2=6\",\"offers\":[" + records.join(',') + "]}");
    // A new session per test, written to the cookie file the worker reads.
    session = sim.new_session();
    write_cookie_file(session);
}

// Runs one ApplyProduct over the list to its end and returns the lines it emitted, in order.
QStringList TestApply::run(const QVector<ApplyEntry> &list)
{
    QStringList lines;
    ApplyProduct worker(list);
    // The worker emits from its own thread while this object lives in the test's thread, so the
    // connection is queued and lines grows only as events are processed.
    connect(&worker, &ApplyProduct::singal_apply, this, [&](const QString &line) { lines << line; });
    run_to_end(worker); // a run past the time limit fails the test
    return lines;
}

// Expected signatures are fixed values that pin make_sign's output for each token, time and data;
// one row checks that an empty token is still signed, and the last that non-ASCII text is signed
// as UTF-8.
void TestApply::signatures_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("t");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("sign");
    QTest::newRow("plain") << "tok"
                           << "1700000000000"
                           << "{}"
                           << "e1f9456b82fa3c8f96b990e4889c564f";
    QTest::newRow("empty token") << ""
                                 << "1700000000000"
                                 << "abc"
                                 << "f6faad54636c3c3fef673536c7be87dd";
    QTest::newRow("application data") << "a1b2c3"
                                      << "1712345678901" << gateway::application_data(QStringLiteral("123"))
                                      << "c382e0e97d1c9e6859bbb8efa66e5ab4";
    QTest::newRow("signed as UTF-8") << "令牌"
                                     << "1"
                                     << "数据"
                                     << "18a31c8dcce3733977c249db8b9b04f7";
}

void TestApply::signatures()
{
    QFETCH(QString, token);
    QFETCH(QString, t);
    QFETCH(QString, data);
    QFETCH(QString, sign);
    QCOMPARE(gateway::make_sign(token, t, data), sign);
}

// The lengths 103 and 71 pin each template exactly, so an added field, blank or escape changes
// them and fails the test.
void TestApply::dataTemplates()
{
    const QString follow = gateway::follow_shop_data(QStringLiteral("123"));
    const QString apply = gateway::application_data(QStringLiteral("123"));
    QCOMPARE(follow.size(), 103);
    QCOMPARE(apply.size(), 71);
    // The inner text is JSON stored as a JSON string, so its quotes are escaped once for JSON and
    // once more for the C++ literal.
    QCOMPARE(follow,
             QStringLiteral("{\"tryItemId\":\"123\",\"showId\":0,\"paramExp\":\"[{\\\"code\\\":31,\\\"param\\\":"
                            "{\\\"codes\\\":\\\"userFocusShopUnit\\\"}}]\"}"));
    QCOMPARE(apply, QStringLiteral("{\"method\":\"apply.userApply\",\"param\":\"{\\\"id\\\":\\\"123\\\",\\\"client\\\":"
                                   "\\\"\\\"}\"}"));
    // Both are JSON, with a JSON text inside a JSON string.
    QVERIFY(QJsonDocument::fromJson(follow.toUtf8()).isObject());
    const QJsonObject a = QJsonDocument::fromJson(apply.toUtf8()).object();
    // param is parsed a second time from its string value, and the id comes back as the string
    // "123", not as a number.
    QCOMPARE(QJsonDocument::fromJson(a.value(QStringLiteral("param")).toString().toUtf8())
                 .object()
                 .value(QStringLiteral("id")),
             QJsonValue(QStringLiteral("123")));
}

// token_of keeps what comes before the first underscore: "3f2a9c_1700000000000" gives "3f2a9c" and
// "a_b_c" gives "a"; a cookie with no underscore is kept whole, and a leading underscore gives an
// empty token.
void TestApply::tokens_data()
{
    QTest::addColumn<QString>("cookie");
    QTest::addColumn<QString>("token");
    QTest::newRow("token and expiry") << "3f2a9c_1700000000000"
                                      << "3f2a9c";
    QTest::newRow("several underscores") << "a_b_c"
                                         << "a";
    QTest::newRow("no underscore") << "abc"
                                   << "abc";
    QTest::newRow("leading underscore") << "_abc"
                                        << "";
}

void TestApply::tokens()
{
    QFETCH(QString, cookie);
    QFETCH(QString, token);
    QCOMPARE(gateway::token_of(cookie), token);
}

// Only a non-empty run of ASCII letters and digits is an id: one beyond 2^53 is valid because it
// is handled as text, while full-width digits, blanks, punctuation and a trailing line break are
// not.
void TestApply::productIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("digits") << "5120034411" << true;
    QTest::newRow("beyond 2^53") << "9007199254740993" << true;
    QTest::newRow("letters and digits") << "abc123XYZ" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("quote") << "1\",\"x\":\"2" << false;
    QTest::newRow("ampersand") << "1&x=2" << false;
    QTest::newRow("blank") << "12 3" << false;
    QTest::newRow("full-width digits") << "１２３" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("line break") << "123\n" << false;
}

void TestApply::productIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(gateway::is_product_id(id), valid);
}

void TestApply::addressAsReceived_data()
{
    QTest::addColumn<int>("kind"); // 0 follow the shop, 1 apply
    QTest::newRow("follow the shop") << 0;
    QTest::newRow("apply") << 1;
}

// Makes a real signed call through HttpClient to the simulator and checks both the answer and the
// request as the simulator logged it.
void TestApply::addressAsReceived()
{
    QFETCH(int, kind);
    // Each call kind carries its api name, callback name and data template.
    const gateway::CallKind &call = kind == 0 ? gateway::kFollowShop : gateway::kApplication;
    const QString data = call.data(QStringLiteral("105"));
    net::HttpClient client(5000);
    // Taken before the call so the t in the address can be bounded on both sides.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Result<gateway::Answer> answer = gateway::call_gateway(client, call.api, call.callback, data);
    QUORBEL_VERIFY_OK(answer);
    const QString &text = answer->response.text;
    // The gateway checked the signature against the token it issued.
    QVERIFY2(text.startsWith(call.callback + QLatin1Char('(')), qPrintable(text));
    QVERIFY2(answer->reading.ok() && answer->reading->outcome == gateway::Outcome::Success, qPrintable(text));

    // The last logged request is the one this call made.
    const QJsonObject r = sim.requests().last().toObject();
    QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(r.value(QStringLiteral("path")).toString(), QStringLiteral("/h5/") + call.api + QStringLiteral("/1.0/"));
    const QString raw = r.value(QStringLiteral("query")).toString();
    // These characters of the data must reach the server percent-encoded, never raw.
    for (const QChar c : {u'"', u'{', u'}', u'\\', u' '})
        QVERIFY2(!raw.contains(c), qPrintable(raw)); // percent-encoded
    const QUrlQuery query(raw);
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys << item.first;
    // The keys must come in exactly this order, not merely all be present.
    QCOMPARE(keys,
             (QStringList{QStringLiteral("jsv"), QStringLiteral("appKey"), QStringLiteral("t"), QStringLiteral("sign"),
                          QStringLiteral("v"), QStringLiteral("api"), QStringLiteral("type"),
                          QStringLiteral("dataType"), QStringLiteral("callback"), QStringLiteral("data")}));
    QCOMPARE(query.queryItemValue(QStringLiteral("jsv")), QStringLiteral("2.5.0"));
    QCOMPARE(query.queryItemValue(QStringLiteral("appKey")), QStringLiteral("60318259"));
    QCOMPARE(query.queryItemValue(QStringLiteral("v")), QStringLiteral("1.0"));
    QCOMPARE(query.queryItemValue(QStringLiteral("api")), call.api);
    QCOMPARE(query.queryItemValue(QStringLiteral("type")), QStringLiteral("jsonp"));
    QCOMPARE(query.queryItemValue(QStringLiteral("dataType")), QStringLiteral("jsonp"));
    QCOMPARE(query.queryItemValue(QStringLiteral("callback")), call.callback);
    // Fully decoded, the data parameter is the very text that was signed.
    QCOMPARE(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded), data);
    const QString t = query.queryItemValue(QStringLiteral("t"));
    // Thirteen digits: milliseconds since the epoch, between the moment before the call and now.
    QCOMPARE(t.size(), 13);
    QVERIFY(t.toLongLong() >= before && t.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
    // The same t in the address and in the signed text.
    QCOMPARE(query.queryItemValue(QStringLiteral("sign")),
             gateway::make_sign(gateway::token_of(session.value(QStringLiteral("_m_h5_tk"))), t, data));
    // Every cookie of the session, and no header of the call's own.
    QCOMPARE(r.value(QStringLiteral("cookies")).toArray().size(), session.size());
}

// The rows pin what counts as the gateway's shape: a plain callback name around a JSON object,
// with blanks and a trailing semicolon allowed, or the bare object, whose ret must be an array of
// strings.
void TestApply::gatewayAnswers_data()
{
    // Only an answer of the gateway's shape is searched for its words; anything
    // else is neither a success nor an expired session.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answer");
    // clang-format off
    QTest::newRow("JSONP")               << R"(mtopjsonp8({"api":"a","data":{},"ret":["SUCCESS::申请成功"],"v":"1.0"}))" << true;
    QTest::newRow("JSONP, ; and blanks") << "\n mtopjsonp7({\"ret\":[\"FAIL_SYS_TOKEN_EXOIRED::令牌过期\"]});\r\n" << true;
    QTest::newRow("bare JSON")           << R"({"ret":[]})" << true;
    QTest::newRow("empty")               << "" << false;
    QTest::newRow("a word alone")        << "SUCCESS" << false;
    QTest::newRow("a page")              << "<html><body>SUCCESS</body></html>" << false;
    QTest::newRow("cut short")           << R"(mtopjsonp8({"api":"a","ret":["SUCCESS::申请成功"],"v")" << false;
    QTest::newRow("ret a text")          << R"(mtopjsonp8({"ret":"[\"SUCCESS::申请成功\"]"}))" << false;
    QTest::newRow("ret holds a number")  << R"(mtopjsonp8({"ret":["SUCCESS",1]}))" << false;
    QTest::newRow("no ret")              << R"(mtopjsonp8({"data":{"success":true}}))" << false;
    QTest::newRow("a list")              << R"(mtopjsonp8([{"ret":["SUCCESS"]}]))" << false;
    // A dotted callback is not a plain name, so the answer is not taken as the gateway's.
    QTest::newRow("callback not a name") << R"(a.b({"ret":["SUCCESS"]}))" << false;
    // clang-format on
}

void TestApply::gatewayAnswers()
{
    QFETCH(QString, text);
    QFETCH(bool, answer);
    QCOMPARE(gateway::is_gateway_answer(text), answer);
}

// Each row reads one answer: code is the text before the first "::" and words the text after the
// last one, or the next entry of ret when the first has no "::", or the code itself when there is
// nothing else. staleToken is set for the expired and empty token codes only, not for the illegal
// one.
void TestApply::answerReadings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outcome"); // gateway::Outcome
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("address"); // the verification address shown, if any
    QTest::addColumn<bool>("staleToken");
    using O = gateway::Outcome;
    // Wraps a ret array and a data object into a complete JSONP answer of the gateway's shape.
    const auto jsonp = [](const char *ret, const char *data = "{}") {
        return QString::fromUtf8("mtopjsonp8({\"api\":\"mtop.tmall.try.uni\",\"data\":%1,\"ret\":%2,\"v\":\"1.0\"})")
            .arg(QString::fromUtf8(data), QString::fromUtf8(ret));
    };
    // The verification address expected when the answer's url is https on the host of the called
    // address.
    const QString punish = QStringLiteral("https://h5api.m.taobao.com/h5/mtop.tmall.try.uni/1.0/_____tmd_____/punish?"
                                          "x5secdata=abc&x5step=2");
    // clang-format off
    QTest::newRow("success")         << jsonp(R"(["SUCCESS::申请成功"])") << int(O::Success) << "SUCCESS" << "申请成功" << "" << false;
    QTest::newRow("check fail")      << jsonp(R"(["FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail"])") << int(O::Refused)
                                     << "FAIL_BIZ_APPLY_CHECK_FAIL" << "apply check fail" << "" << false;
    // With SUCCESS first and refusal words after it, the outcome is still Success.
    QTest::newRow("both words")      << jsonp(R"(["SUCCESS","apply check fail"])") << int(O::Success) << "SUCCESS" << "apply check fail" << "" << false;
    QTest::newRow("session expired") << jsonp(R"(["FAIL_SYS_SESSION_EXPIRED::Session过期"])") << int(O::SessionGone)
                                     << "FAIL_SYS_SESSION_EXPIRED" << "Session过期" << "" << false;
    QTest::newRow("token expired")   << jsonp(R"(["FAIL_SYS_TOKEN_EXOIRED::令牌过期"])") << int(O::SessionGone)
                                     << "FAIL_SYS_TOKEN_EXOIRED" << "令牌过期" << "" << true;
    QTest::newRow("token empty")     << jsonp(R"(["FAIL_SYS_TOKEN_EMPTY::令牌为空"])") << int(O::SessionGone)
                                     << "FAIL_SYS_TOKEN_EMPTY" << "令牌为空" << "" << true;
    QTest::newRow("token illegal")   << jsonp(R"(["FAIL_SYS_TOKEN_ILLEGAL::非法令牌"])") << int(O::SessionGone)
                                     << "FAIL_SYS_TOKEN_ILLEGAL" << "非法令牌" << "" << false;
    QTest::newRow("illegal access")  << jsonp(R"(["FAIL_SYS_ILLEGAL_ACCESS::非法请求"])") << int(O::SessionGone)
                                     << "FAIL_SYS_ILLEGAL_ACCESS" << "非法请求" << "" << false;
    QTest::newRow("user validate")   << jsonp(R"(["FAIL_SYS_USER_VALIDATE::RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"])",
                                              "{\"url\":\"https://h5api.m.taobao.com/h5/mtop.tmall.try.uni/1.0/_____tmd_____/punish?x5secdata=abc&x5step=2\"}")
                                     << int(O::PlatformStop) << "FAIL_SYS_USER_VALIDATE" << "哎哟喂,被挤爆啦,请稍后重试" << punish << false;
    // Escaped slashes in the url are undone, and a ret holding a code alone gives that code as the
    // words.
    QTest::newRow("url, JSON-escaped") << jsonp(R"(["FAIL_SYS_USER_VALIDATE"])", R"({"url":"https:\/\/h5api.m.taobao.com\/p?x5secdata=1"})")
                                     << int(O::PlatformStop) << "FAIL_SYS_USER_VALIDATE" << "FAIL_SYS_USER_VALIDATE"
                                     << "https://h5api.m.taobao.com/p?x5secdata=1" << false;
    // A url on another host, over plain http, or not a string leaves the address empty while the
    // outcome stays PlatformStop.
    QTest::newRow("url of another site") << jsonp(R"(["FAIL_SYS_USER_VALIDATE::验证"])", R"({"url":"https://taobao.example.com/punish"})")
                                     << int(O::PlatformStop) << "FAIL_SYS_USER_VALIDATE" << "验证" << "" << false;
    QTest::newRow("url not https")   << jsonp(R"(["FAIL_SYS_USER_VALIDATE::验证"])", R"({"url":"http://h5api.m.taobao.com/punish"})")
                                     << int(O::PlatformStop) << "FAIL_SYS_USER_VALIDATE" << "验证" << "" << false;
    QTest::newRow("url not a text")  << jsonp(R"(["FAIL_SYS_USER_VALIDATE::验证"])", R"({"url":["https://h5api.m.taobao.com/"]})")
                                     << int(O::PlatformStop) << "FAIL_SYS_USER_VALIDATE" << "验证" << "" << false;
    QTest::newRow("RGV587")          << jsonp(R"(["RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试"])") << int(O::PlatformStop)
                                     << "RGV587_ERROR" << "哎哟喂,被挤爆啦,请稍后重试" << "" << false;
    QTest::newRow("flow limit")      << jsonp(R"(["FAIL_SYS_FLOWLIMIT::哎哟喂,被挤爆啦,请稍后重试"])") << int(O::PlatformStop)
                                     << "FAIL_SYS_FLOWLIMIT" << "哎哟喂,被挤爆啦,请稍后重试" << "" << false;
    QTest::newRow("traffic limit")   << jsonp(R"(["FAIL_SYS_TRAFFIC_LIMIT::系统繁忙"])") << int(O::PlatformStop)
                                     << "FAIL_SYS_TRAFFIC_LIMIT" << "系统繁忙" << "" << false;
    QTest::newRow("business refusal") << jsonp(R"(["FAIL_BIZ_ACTIVITY_END::活动已结束"])") << int(O::Other)
                                     << "FAIL_BIZ_ACTIVITY_END" << "活动已结束" << "" << false;
    QTest::newRow("unknown code")    << jsonp(R"(["FAIL_SYS_SOMETHING_NEW::新的说法"])") << int(O::Other)
                                     << "FAIL_SYS_SOMETHING_NEW" << "新的说法" << "" << false;
    QTest::newRow("words in a later entry") << jsonp(R"(["FAIL_BIZ_X","活动太火爆"])") << int(O::Other)
                                     << "FAIL_BIZ_X" << "活动太火爆" << "" << false;
    // An empty ret gives no code, no words and the outcome Other.
    QTest::newRow("empty ret")       << jsonp(R"([])") << int(O::Other) << "" << "" << "" << false;
    // Codes are matched with their case: a lower-case session code is Other.
    QTest::newRow("lower-case codes") << jsonp(R"(["fail_sys_session_expired::x"])") << int(O::Other)
                                     << "fail_sys_session_expired" << "x" << "" << false;
    // Text of no gateway shape is Unreadable.
    QTest::newRow("not an answer")   << "<html>验证</html>" << int(O::Unreadable) << "" << "" << "" << false;
    // clang-format on
}

void TestApply::answerReadings()
{
    QFETCH(QString, text);
    QFETCH(int, outcome);
    QFETCH(QString, code);
    QFETCH(QString, words);
    QFETCH(QString, address);
    QFETCH(bool, staleToken);
    // The called address given here is what a verification address's scheme and host are checked
    // against.
    const gateway::Reading r =
        gateway::read_answer(text, QUrl(QStringLiteral("https://h5api.m.taobao.com/h5/mtop.tmall.try.uni/1.0/")));
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.code, code);
    QCOMPARE(r.words, words);
    QCOMPARE(r.verifyAddress, address);
    QCOMPARE(r.staleToken, staleToken);
}

void TestApply::runs_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("two") << 2;
    QTest::newRow("fifteen") << 15;
    QTest::newRow("twenty") << 20;
}

// A run applies to at most 15 offers, two gateway calls each: twenty entries give fifteen success
// blocks, the limit line and 30 calls, and the offers past the fifteenth are never called.
void TestApply::runs()
{
    QFETCH(int, count);
    const QStringList lines = run(entries(0, count));
    QStringList expected;
    // Each scratch directory starts empty, so these runs open with no line counting earlier
    // successes.
    for (const ApplyEntry &e : entries(0, qMin(count, 15)))
        expected += succeeded(e.title);
    if (count > 15)
        expected << QStringLiteral("\n今日已达到申请上限，请明天再试！");
    QCOMPARE(lines, expected);
    QCOMPARE(gateway_calls(sim.requests()), 2 * qMin(count, 15));
    // The follow-shop call of each entry comes before its application, in list order.
    if (count > 0) {
        const QJsonArray log = sim.requests();
        // The very first request is the follow-shop call and the second the application.
        QCOMPARE(log.first().toObject().value(QStringLiteral("path")).toString(), kFollowPath);
        QCOMPARE(log.at(1).toObject().value(QStringLiteral("path")).toString(), kApplyPath);
        // Every request came from the same client port.
        QSet<int> ports;
        for (const QJsonValue &r : log)
            ports.insert(r.toObject().value(QStringLiteral("peer_port")).toInt());
        QCOMPARE(ports.size(), 1); // one kept-alive connection for the run
    }
}

// The scratch directory and its journal last the whole test, so each run sees the successes of the
// runs before it: after one success the header offers 14 more, after two it offers 13.
void TestApply::appliedTwiceAndStaleToken()
{
    QCOMPARE(run(entries(3, 1)), succeeded(QStringLiteral("试用商品3")));
    // Applied already: the platform refuses; the run is not stopped by it. It
    // knows the day's success of the run before from the journal.
    const QStringList again = run(entries(3, 2));
    // A run that knows earlier successes opens with a line counting them, so the refused offer 3
    // takes the first five lines and offer 4's success lines follow.
    QCOMPARE(again.mid(0, 5), (QStringList{QStringLiteral("今日已成功申请 1 项（见申请记录），本次最多再申请 14 项"),
                                           QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    完成\n"),
                                           QStringLiteral("\n开始申请试用商品： 试用商品3"),
                                           QStringLiteral("    申请失败已达到今日申请上限或该商品已申请过！")}));
    QCOMPARE(again.mid(5), succeeded(QStringLiteral("试用商品4")));
    // A stale token the gateway hands no fresh one for: both calls are refused as an expired session.
    sim.config({{QStringLiteral("h5token_renewal"), QStringLiteral("page")}});
    sim.control(QStringLiteral("/__sim/h5token"), {{QStringLiteral("stale"), true}});
    // Both of offer 5's calls are refused: the follow-shop line is the unfinished one, and the
    // application line reports the lost session with the token-expired words.
    QCOMPARE(run(entries(5, 1)),
             (QStringList{QStringLiteral("今日已成功申请 2 项（见申请记录），本次最多再申请 13 项"),
                          QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    未完成任务，请检查状态\n"),
                          QStringLiteral("\n开始申请试用商品： 试用商品5"),
                          QStringLiteral("    身份信息已失效，请重新登陆！（令牌过期）")}));
}

// A follow string replaces the follow-shop answer and an answer string the application's. The rows
// show that words are matched with their case: lower-case success and upper-case refusal words are
// neither success nor refusal but an unfinished application showing the answer's words.
void TestApply::mixedAnswers_data()
{
    QTest::addColumn<QString>("follow"); // a follow-shop answer; empty: the platform's own
    QTest::addColumn<QString>("answer"); // an application answer
    QTest::addColumn<QString>("followLine");
    QTest::addColumn<QString>("applyLine");
    const QString done = QStringLiteral("    完成\n");
    const QString notDone = QStringLiteral("    未完成任务，请检查状态\n");
    const QString applied = QStringLiteral("    申请成功，请等待开奖！");
    const QString refused = QStringLiteral("    申请失败已达到今日申请上限或该商品已申请过！");
    // clang-format off
    QTest::newRow("follow-shop failing")  << "mtopjsonp7({\"ret\":[\"FAIL_BIZ_SHOP_CLOSED::店铺已关闭\"]})" << ""
                                          << notDone << applied;
    QTest::newRow("check fail")           << "" << "mtopjsonp8({\"ret\":[\"FAIL_BIZ::apply check fail\"]})" << done << refused;
    QTest::newRow("both words")           << "" << "mtopjsonp8({\"ret\":[\"SUCCESS\",\"apply check fail\"]})" << done << applied;
    QTest::newRow("lower-case success")   << "" << "mtopjsonp8({\"ret\":[\"success::ok\"]})" << done
                                          << "    申请未完成：ok";
    QTest::newRow("upper-case check fail")<< "" << "mtopjsonp8({\"ret\":[\"APPLY CHECK FAIL\"]})" << done
                                          << "    申请未完成：APPLY CHECK FAIL";
    QTest::newRow("server error")         << "" << "<html>502 Bad Gateway</html>" << done
                                          << "    申请未完成：服务器出错（HTTP 502），请稍后重试";
    // clang-format on
}

void TestApply::mixedAnswers()
{
    QFETCH(QString, follow);
    QFETCH(QString, answer);
    QFETCH(QString, followLine);
    QFETCH(QString, applyLine);
    // The follow-shop fault always answers HTTP 200 with the given body.
    if (!follow.isEmpty())
        sim.fault(kFollowPath, QStringLiteral("status"),
                  {{QStringLiteral("code"), 200}, {QStringLiteral("body"), follow}});
    // A body that starts with '<' is served as HTTP 502 and anything else as 200, so the
    // server-error row's status reaches its line.
    if (!answer.isEmpty())
        sim.fault(kApplyPath, QStringLiteral("status"),
                  {{QStringLiteral("code"), answer.startsWith(QLatin1Char('<')) ? 502 : 200},
                   {QStringLiteral("body"), answer}});
    // The follow-shop outcome has no say: the application is made in every case.
    QCOMPARE(run(entries(0, 1)), (QStringList{QStringLiteral("\n开始收藏店铺任务"), followLine,
                                              QStringLiteral("\n开始申请试用商品： 试用商品0"), applyLine}));
    // Each row makes both calls of its single offer.
    QCOMPARE(gateway_calls(sim.requests()), 2);
}

// A missing file and an unparsable one both stop the run before any call, with one line that names
// the cause.
void TestApply::noSession_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no cookie.txt at all
    QTest::addColumn<QString>("line");
    QTest::newRow("no cookie.txt") << QByteArray() << "申请已停止：读取 cookie.txt 失败：文件不存在，请先登陆账号";
    QTest::newRow("unreadable") << QByteArray("[{'name': 'cookie2'")
                                << "申请已停止：读取 cookie.txt 失败：第 1 行第 20 列";
}

void TestApply::noSession()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, line);
    // init() wrote a cookie file, so it is removed first; the unreadable row then writes its
    // broken text in its place.
    QFile::remove(cookiefile::kFileName);
    if (!file.isEmpty())
        scratch->write(cookiefile::kFileName, file);
    const QStringList lines = run(entries(0, 20));
    QCOMPARE(lines.size(), 1); // instead of 30 failing calls
    // startsWith, because the line may go on after the cause.
    QVERIFY2(lines.first().startsWith(line), qPrintable(lines.first()));
    QCOMPARE(gateway_calls(sim.requests()), 0);
}

// The first limit becomes 1000 ms, shown in the lines as 1 秒. Each path is delayed 3 s once, so
// offer 0's two calls both time out while offer 1's calls are answered at once and succeed.
void TestApply::noAnswerGoesOn()
{
    platform::set_time_limits(1000, 10000);
    sim.fault(kFollowPath, QStringLiteral("delay"), {{QStringLiteral("seconds"), 3}, {QStringLiteral("times"), 1}});
    sim.fault(kApplyPath, QStringLiteral("delay"), {{QStringLiteral("seconds"), 3}, {QStringLiteral("times"), 1}});
    const QStringList lines = run(entries(0, 2));
    QStringList expected{QStringLiteral("\n开始收藏店铺任务"),
                         QStringLiteral("    收藏店铺没有得到回应：连接超时（1 秒），请稍后重试\n"),
                         QStringLiteral("\n开始申请试用商品： 试用商品0"),
                         QStringLiteral("    申请没有得到回应：连接超时（1 秒），请稍后重试")};
    expected += succeeded(QStringLiteral("试用商品1"));
    QCOMPARE(lines, expected);
}

void TestApply::badIdsRefused_data()
{
    // Ids that could break out of the call's data or address: never sent,
    // the run goes on with the next offer.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown"); // as the log line names it
    QTest::newRow("quote") << QStringLiteral("1\",\"client\":\"x") << QStringLiteral("1\",\"client\":\"x");
    // An empty id is refused like the others and shown as nothing between the quotes.
    QTest::newRow("empty") << QString() << QString();
    // In the log line a backslash is doubled and a quote is left as it is.
    QTest::newRow("backslash") << QStringLiteral("1\\\",\"x") << QStringLiteral("1\\\\\",\"x");
    QTest::newRow("ampersand") << QStringLiteral("1&appKey=2") << QStringLiteral("1&appKey=2");
    QTest::newRow("hash") << QStringLiteral("1#frag") << QStringLiteral("1#frag");
    // Line breaks are shown as the escapes \n and \r\n instead of breaking the line.
    QTest::newRow("line break") << QStringLiteral("1\nX: 2") << QStringLiteral("1\\nX: 2");
    QTest::newRow("carriage return") << QStringLiteral("1\r\n") << QStringLiteral("1\\r\\n");
    QTest::newRow("percent") << QStringLiteral("1%22") << QStringLiteral("1%22");
}

// Two rows per status, one failing the follow-shop call and one the application, each failing
// once; a failed follow-shop call still leads to a successful application.
void TestApply::serverErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines"); // of the first offer
    const QString done = QStringLiteral("    完成\n");
    const QString applied = QStringLiteral("    申请成功，请等待开奖！");
    for (const int code : {500, 502}) {
        const QString cause = QStringLiteral("服务器出错（HTTP %1），请稍后重试").arg(code);
        // Row names carry the status, e.g. "apply 502".
        const QByteArray n = QByteArray::number(code);
        QTest::newRow(QByteArray("follow the shop " + n).constData())
            << kFollowPath << code
            << QStringList{QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    收藏店铺未完成：") + cause + u'\n',
                           QStringLiteral("\n开始申请试用商品： 试用商品0"), applied};
        QTest::newRow(QByteArray("apply " + n).constData())
            << kApplyPath << code
            << QStringList{QStringLiteral("\n开始收藏店铺任务"), done, QStringLiteral("\n开始申请试用商品： 试用商品0"),
                           QStringLiteral("    申请未完成：") + cause};
    }
}

void TestApply::serverErrors()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    // Once each: the run goes on, and the next offer's calls are answered.
    if (code == 500) {
        sim.fault(path, QStringLiteral("status500"), {{QStringLiteral("times"), 1}});
    } else {
        // A proxy's error page that happens to hold the word of success.
        sim.fault(path, QStringLiteral("status"),
                  {{QStringLiteral("times"), 1},
                   {QStringLiteral("code"), code},
                   {QStringLiteral("body"), QStringLiteral("<html>502 Bad Gateway: SUCCESS apply check fail</html>")}});
    }
    QCOMPARE(run(entries(0, 2)), lines + succeeded(QStringLiteral("试用商品1")));
}

// The bad offer yields one skip line and no calls, and the next offer runs normally.
void TestApply::badIdsRefused()
{
    QFETCH(QString, id);
    QFETCH(QString, shown);
    const QVector<ApplyEntry> list{{id, QStringLiteral("坏 id")}, {QStringLiteral("101"), QStringLiteral("试用商品1")}};
    const QStringList lines = run(list);
    // lines.value(0) gives an empty string instead of failing when the run emitted nothing.
    QCOMPARE(lines.value(0),
             QStringLiteral("\n跳过“坏 id”：商品 id“") + shown + QStringLiteral("”无效，只能由字母和数字组成"));
    QCOMPARE(lines.mid(1), succeeded(QStringLiteral("试用商品1")));
    // Only the good offer's two calls reached the gateway, carrying only its id.
    const QJsonArray log = sim.requests();
    QCOMPARE(gateway_calls(log), 2);
    for (const QJsonValue &r : log) {
        const QJsonObject request = r.toObject();
        if (!request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/h5/")))
            continue;
        const QString data = QUrlQuery(request.value(QStringLiteral("query")).toString())
                                 .queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        QVERIFY2(data.contains(QStringLiteral("101")), qPrintable(data));
        // Every text contains the empty string, so the absence check is made only for a non-empty
        // id.
        if (!id.isEmpty())
            QVERIFY2(!data.contains(id), qPrintable(data));
    }
}

// The application call is held for 30 s; interruption must abort it in flight and end the worker
// within a second.
void TestApply::stopsWhenAsked()
{
    sim.fault(kApplyPath, QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}});
    QStringList lines;
    ApplyProduct worker(entries(0, 5));
    connect(&worker, &ApplyProduct::singal_apply, this, [&](const QString &line) { lines << line; });
    worker.start();
    // Three lines mean offer 0's follow-shop call is done and its application has started.
    QVERIFY(QTest::qWaitFor([&] { return lines.size() >= 3; }, 10000));
    // Gives the application request time to reach the simulator before the interruption.
    QTest::qWait(200);
    QElapsedTimer t;
    t.start();
    worker.requestInterruption();
    // wait() returning true within 2 s means the thread ended rather than timed out.
    QVERIFY(worker.wait(2000));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // Lines emitted before the thread ended may still be queued for this thread; they arrive here.
    QCoreApplication::processEvents();
    QCOMPARE(lines, (QStringList{QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    完成\n"),
                                 QStringLiteral("\n开始申请试用商品： 试用商品0")}));
    // Only the follow-shop call and the interrupted application reached the gateway, and offer 0
    // gets no result line.
    QCOMPARE(gateway_calls(sim.requests()), 2);
}

void TestApply::platformWords_data()
{
    // Each call site's answers: what the run says of the first of two offers,
    // and whether it goes on to the second (its calls in the simulator's log).
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QStringList>("lines"); // of the whole run
    QTest::addColumn<int>("calls");         // gateway calls the simulator saw
    // Builds a ret fault that acts once, with the given ret text and, if not empty, a data object.
    const auto ret = [](const QString &text, const QJsonObject &data = {}) {
        QJsonObject fault{{QStringLiteral("kind"), QStringLiteral("ret")},
                          {QStringLiteral("ret"), text},
                          {QStringLiteral("times"), 1}};
        if (!data.isEmpty())
            fault.insert(QStringLiteral("data"), data);
        return fault;
    };
    // The data's url for verification rows; platformWords turns the address the run prints into
    // <verify> before comparing.
    const QJsonObject verifyUrl{{QStringLiteral("url"), QStringLiteral("verify")}};
    const QString follow = QStringLiteral("\n开始收藏店铺任务");
    const QString done = QStringLiteral("    完成\n");
    const QString start0 = QStringLiteral("\n开始申请试用商品： 试用商品0");
    const QStringList second = succeeded(QStringLiteral("试用商品1"));
    // In goesOn rows offer 0's follow-shop call succeeds, its application gets the given line and
    // offer 1 succeeds, which makes all 4 calls.
    const auto goesOn = [&](const QString &applyLine) { return QStringList{follow, done, start0, applyLine} + second; };
    const QString busy = QStringLiteral("哎哟喂,被挤爆啦,请稍后重试");
    const QString pause =
        QStringLiteral("    平台要求暂停申请：%1。请过一段时间再申请，或先在浏览器中打开淘宝看看是否需要验证");
    const QString verify = QStringLiteral("    平台要求验证：%1。请在浏览器中打开 <verify> 完成验证后再申请");
    // The count is of offers left unapplied: a stop at offer 0's application leaves 1, and a stop
    // at its follow-shop call leaves 2, since offer 0 itself was never applied.
    const QString stopped = QStringLiteral("\n申请已停止：平台要求验证或暂停，本次还有 %1 个商品未申请");

    // Answers that mean a lost session end only the current application; the run goes on to offer
    // 1.
    QTest::newRow("apply: session expired")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期"))
        << goesOn(QStringLiteral("    身份信息已失效，请重新登陆！（Session过期）")) << 4;
    QTest::newRow("apply: token illegal")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_TOKEN_ILLEGAL::非法令牌"))
        << goesOn(QStringLiteral("    身份信息已失效，请重新登陆！（非法令牌）")) << 4;
    QTest::newRow("apply: illegal access")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_ILLEGAL_ACCESS::非法请求"))
        << goesOn(QStringLiteral("    身份信息已失效，请重新登陆！（非法请求）")) << 4;
    // No fresh token comes with it: nothing to sign again with.
    QTest::newRow("apply: token empty, none set")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_TOKEN_EMPTY::令牌为空"))
        << goesOn(QStringLiteral("    身份信息已失效，请重新登陆！（令牌为空）")) << 4;
    QTest::newRow("apply: business refusal") << kApplyPath << ret(QStringLiteral("FAIL_BIZ_ACTIVITY_END::活动已结束"))
                                             << goesOn(QStringLiteral("    申请未完成：活动已结束")) << 4;
    QTest::newRow("apply: unknown code") << kApplyPath << ret(QStringLiteral("FAIL_SYS_SOMETHING_NEW::新的说法"))
                                         << goesOn(QStringLiteral("    申请未完成：新的说法")) << 4;
    // A verification or pause request stops the run after 2 calls, before offer 1.
    QTest::newRow("apply: verify, with its address")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_USER_VALIDATE::RGV587_ERROR::SM::") + busy, verifyUrl)
        << QStringList{follow, done, start0, verify.arg(busy), stopped.arg(1)} << 2;
    QTest::newRow("apply: RGV587") << kApplyPath << ret(QStringLiteral("RGV587_ERROR::SM::") + busy)
                                   << QStringList{follow, done, start0, pause.arg(busy), stopped.arg(1)} << 2;
    QTest::newRow("apply: flow limit") << kApplyPath << ret(QStringLiteral("FAIL_SYS_FLOWLIMIT::") + busy)
                                       << QStringList{follow, done, start0, pause.arg(busy), stopped.arg(1)} << 2;
    QTest::newRow("apply: traffic limit")
        << kApplyPath << ret(QStringLiteral("FAIL_SYS_TRAFFIC_LIMIT::系统繁忙"))
        << QStringList{follow, done, start0, pause.arg(QStringLiteral("系统繁忙")), stopped.arg(1)} << 2;
    // An address on another host is dropped, so the run asks for a pause instead of naming a page
    // to verify.
    QTest::newRow("apply: address of another site")
        << kApplyPath
        << ret(QStringLiteral("FAIL_SYS_USER_VALIDATE::请验证"),
               {{QStringLiteral("url"), QStringLiteral("https://verify.other.test/punish?x5secdata=1")}})
        << QStringList{follow, done, start0, pause.arg(QStringLiteral("请验证")), stopped.arg(1)} << 2;
    // Here the answer is the platform's verification page itself rather than a ret, and the line
    // gives that as the reason.
    QTest::newRow("apply: redirected to the verification page")
        << kApplyPath << QJsonObject{{QStringLiteral("kind"), QStringLiteral("verify")}, {QStringLiteral("times"), 1}}
        << QStringList{follow, done, start0, verify.arg(QStringLiteral("回应是平台的验证页面")), stopped.arg(1)} << 2;

    // The follow-shop's unfinished line stays for every answer but a stop, which comes before the application.
    QTest::newRow("follow: session expired")
        << kFollowPath << ret(QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期"))
        << QStringList{follow, QStringLiteral("    未完成任务，请检查状态\n"), start0,
                       QStringLiteral("    申请成功，请等待开奖！")} +
               second
        << 4;
    // Stopped at the follow-shop call: 1 call and no application line.
    QTest::newRow("follow: verify") << kFollowPath << ret(QStringLiteral("FAIL_SYS_USER_VALIDATE::") + busy, verifyUrl)
                                    << QStringList{follow, verify.arg(busy), stopped.arg(2)} << 1;
    QTest::newRow("follow: flow limit") << kFollowPath << ret(QStringLiteral("FAIL_SYS_FLOWLIMIT::") + busy)
                                        << QStringList{follow, pause.arg(busy), stopped.arg(2)} << 1;
}

void TestApply::platformWords()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, calls);
    // The fault's kind is read from the fault object itself.
    sim.fault(path, fault.value(QStringLiteral("kind")).toString(), fault);
    ApplyProduct worker(entries(0, 2));
    QStringList seen;
    connect(&worker, &ApplyProduct::singal_apply, this, [&](const QString &line) { seen << line; });
    QVERIFY(run_to_end(worker));
    for (QString &line : seen)
        line = with_verify_placeholder(line);
    QCOMPARE(seen, lines);
    QCOMPARE(gateway_calls(sim.requests()), calls);
    const RunSummary &summary = worker.summary();
    // The summary records a platform stop exactly when the run's last line is the stop line.
    QCOMPARE(summary.platformStop.isEmpty(), !lines.constLast().startsWith(QStringLiteral("\n申请已停止")));
}

// Renewal is tested from two starts: a token the simulator has made stale, and no token at all.
void TestApply::staleTokenRenewed_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::newRow("a token gone stale") << true;
    // A login imported from a browser that never opened one of the platform's
    // mobile pages: signed with an empty token, as the platform's pages do.
    QTest::newRow("no token at all") << false;
}

void TestApply::staleTokenRenewed()
{
    QFETCH(bool, withToken);
    if (withToken) {
        sim.control(QStringLiteral("/__sim/h5token"), {{QStringLiteral("stale"), true}});
    } else {
        CookieMap tokenless;
        // Drops every cookie whose name starts with _m_h5_tk, not just the one with exactly that
        // name.
        for (const CookieMap::Entry &e : session) {
            if (!e.first.startsWith(QLatin1String("_m_h5_tk")))
                tokenless.insert(e.first, e.second);
        }
        session = tokenless;
        write_cookie_file(session);
    }
    // Read before the run, to show afterwards that the renewed token is kept out of the file.
    const QByteArray saved = scratch->read(cookiefile::kFileName);
    QCOMPARE(run(entries(0, 2)), succeeded(QStringLiteral("试用商品0")) + succeeded(QStringLiteral("试用商品1")));
    // One call refused for its token and made again with the fresh one; the rest of the run used it.
    const QJsonArray log = sim.requests();
    // Call 0 is the follow-shop call refused for its token, call 1 the same call with the fresh
    // token, and calls 2 to 4 the rest of the run.
    QCOMPARE(gateway_calls(log), 5);
    // Reads the _m_h5_tk value from request i's logged cookies, each a name and value pair; empty
    // when it is absent.
    const auto tokenOf = [&](int i) {
        for (const QJsonValue &c : log.at(i).toObject().value(QStringLiteral("cookies")).toArray()) {
            if (c.toArray().at(0).toString() == QLatin1String("_m_h5_tk"))
                return c.toArray().at(1).toString();
        }
        return QString();
    };
    // Call 0 carried the session's own token, or none in the tokenless row.
    QCOMPARE(tokenOf(0), session.value(QStringLiteral("_m_h5_tk")));
    QVERIFY(tokenOf(1) != tokenOf(0));
    for (int i = 2; i < 5; ++i)
        QCOMPARE(tokenOf(i), tokenOf(1));
    // cookie.txt stays as the login saved it.
    QCOMPARE(scratch->read(cookiefile::kFileName), saved);
    // The cookie file must not be readable by group or others.
    QFile::Permissions perms = QFileInfo(scratch->file(cookiefile::kFileName)).permissions();
    QCOMPARE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// Three calls: the follow-shop call, the application refused with a fresh token, and one retry
// refused again; the second refusal gives the session line, not another renewal.
void TestApply::renewalFailsAgain()
{
    // The gateway hands out a token, and refuses the call signed with it too: the login itself is gone.
    sim.fault(kApplyPath, QStringLiteral("ret"),
              {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_TOKEN_EXOIRED::令牌过期")},
               {QStringLiteral("set_token"), true},
               {QStringLiteral("times"), 2}});
    QCOMPARE(run(entries(0, 1)), (QStringList{QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    完成\n"),
                                              QStringLiteral("\n开始申请试用商品： 试用商品0"),
                                              QStringLiteral("    身份信息已失效，请重新登陆！（令牌过期）")}));
    QCOMPARE(gateway_calls(sim.requests()), 3); // once renewed, never twice
}

// The body is never closed, so it is not of the gateway's shape even though its ret says SUCCESS;
// the run keeps it in a file with the session's values taken out.
void TestApply::unreadableAnswerKept()
{
    // A changed answer that happens to hold the session's values.
    QString body = QStringLiteral("mtopjsonp8({\"ret\":[\"SUCCESS::ok\"],\"echo\":\"");
    // Echoes every cookie as name=value; so a kept answer would hold them all unless they are
    // removed.
    for (const CookieMap::Entry &e : session)
        body += e.first + u'=' + e.second + u';';
    sim.fault(kApplyPath, QStringLiteral("status"),
              {{QStringLiteral("code"), 200}, {QStringLiteral("body"), body}, {QStringLiteral("times"), 1}});
    const QStringList lines = run(entries(0, 2));
    QCOMPARE(lines.size(), 8); // the run went on
    static const QRegularExpression kept(QStringLiteral(
        R"(^    申请未完成：平台的回应无法识别，请稍后重试（回应已保存到 (answers/[^，]+\.txt)，报告问题时请附上）$)"));
    // Index 3 is offer 0's application line, after the follow-shop start, its result and the
    // application start.
    const QRegularExpressionMatch m = kept.match(lines.at(3));
    QVERIFY2(m.hasMatch(), qPrintable(lines.at(3)));
    // The captured path is relative to the scratch directory.
    const QString file = scratch->file(m.captured(1));
    QVERIFY(QFileInfo::exists(file));
    // The kept file may carry only the owner's read and write bits.
    QCOMPARE(QFileInfo(file).permissions() &
                 ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    // The answers folder grants group and others neither read nor search.
    QCOMPARE(QFileInfo(scratch->file(QStringLiteral("answers"))).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    const QByteArray text = scratch->read(m.captured(1));
    QVERIFY2(text.contains("请求：GET https://127.0.0.1:"), text.constData());
    QVERIFY2(text.contains("/h5/mtop.tmall.try.uni/1.0/?jsv=2.5.0&appKey=60318259&t="), text.constData());
    // The signature is replaced by a placeholder in the kept request.
    QVERIFY2(text.contains("&sign=<已去掉>&"), text.constData());
    QVERIFY2(text.contains("回应：HTTP 200"), text.constData());
    // Cookie values in the body are replaced too, here the first echoed one.
    QVERIFY2(text.contains("mtopjsonp8({\"ret\":[\"SUCCESS::ok\"],\"echo\":\"cookie2=<已去掉>;"), text.constData());
    // No cookie value may appear anywhere in the file.
    for (const CookieMap::Entry &e : session)
        QVERIFY2(!text.contains(e.second.toUtf8()), qPrintable(e.first));
}

// Runs with a QCoreApplication and no GUI; the moc include is needed because TestApply is declared
// with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestApply)
#include "tst_apply.moc"
