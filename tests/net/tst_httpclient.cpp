// The HTTPS client against the platform simulator: what it sends, how it reads
// answers, and how every kind of failure comes back.

#include "net/bodytext.h"
#include "net/httpclient.h"
#include "net/proxy.h"
#include "net/site.h"
#include "platform.h"
#include "session/accountcheck.h"
#include "testsupport.h"

#include <QtTest>

#include <QNetworkProxy>
#include <QTcpServer>

using net::HttpClient;

Q_DECLARE_METATYPE(CookieMap)

namespace {

QJsonObject json(const net::Response &r) { return QJsonDocument::fromJson(r.body).object(); }

QStringList strings(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

QList<QPair<QString, QString>> pairs(const QJsonValue &list)
{
    QList<QPair<QString, QString>> out;
    for (const QJsonValue &p : list.toArray())
        out.append({p.toArray().at(0).toString(), p.toArray().at(1).toString()});
    return out;
}

QString header(const QJsonObject &echo, const QString &name)
{
    for (const auto &h : pairs(echo.value(QStringLiteral("headers")))) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QString();
}

CookieMap cookies(std::initializer_list<QPair<QString, QString>> list)
{
    CookieMap map;
    for (const auto &p : list)
        map.insert(p.first, p.second);
    return map;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { sim.reset(); }

    void decodesByDeclaredCharset_data();
    void decodesByDeclaredCharset();
    void decodeRules_data();
    void decodeRules();
    void charsetsAlikeInEveryBuild_data();
    void charsetsAlikeInEveryBuild();

    void exactCookiesSentAndNothingKept();
    void exactCookiesFollowRedirects();
    void sameSiteRule_data();
    void sameSiteRule();
    void cookiesStayOnTheirSite_data();
    void cookiesStayOnTheirSite();
    void seriesKeepsWhatAnswersSet();
    void exactCallAfterSeries();
    void cookiesThatCannotTravel();
    void formPost();
    void headerInjectionRefused_data();
    void headerInjectionRefused();
    void oneConnectionForManyCalls();
    void keptAliveConnectionClosedWhileIdle();
    void requestNeverSentTwice();
    void hostileServers_data();
    void hostileServers();
    void seriesCookiesFollowTheSameRules();
    void cookieHeaderAsABrowserSendsIt_data();
    void cookieHeaderAsABrowserSendsIt();
    void proxyChoice_data();
    void proxyChoice();
    void proxyFromEnvironment();

    void redirectsFollowed_data();
    void redirectsFollowed();
    void postRedirects_data();
    void postRedirects();
    void redirectToOtherSchemeRefused();
    void redirectLoopEnds();

    void failures_data();
    void failures();
    void httpErrorIsStillAnAnswer();
    void timeLimitCountsSilence();
    void timeLimitEndsSlowAnswer();
    void tooLargeAnswer();
    void refusedConnection();
    void untrustedCertificate();
    void interruptionAbortsCallInFlight_data();
    void interruptionAbortsCallInFlight();

private:
    Simulator sim;
};

void TestHttpClient::initTestCase()
{
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY2(sim.become_platform(&error), qPrintable(error));
}

void TestHttpClient::decodesByDeclaredCharset_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("declare");
    QTest::newRow("utf-8 in header") << QStringLiteral("utf-8") << QStringLiteral("header");
    QTest::newRow("gbk in header") << QStringLiteral("gbk") << QStringLiteral("header");
    QTest::newRow("gb2312 in header") << QStringLiteral("gb2312") << QStringLiteral("header");
    QTest::newRow("gb18030 in header") << QStringLiteral("gb18030") << QStringLiteral("header");
    QTest::newRow("gbk in meta") << QStringLiteral("gbk") << QStringLiteral("meta");
    QTest::newRow("undeclared utf-8") << QStringLiteral("utf-8") << QStringLiteral("none");
}

void TestHttpClient::decodesByDeclaredCharset()
{
    QFETCH(QString, charset);
    QFETCH(QString, declare);
    const QString text = QStringLiteral("已买到的宝贝 淘宝试用");
    QUrl url(sim.url(QStringLiteral("/test/text")));
    url.setQuery(QStringLiteral("charset=%1&declare=%2&text=%3")
                     .arg(charset, declare, QString::fromLatin1(QUrl::toPercentEncoding(text))));
    HttpClient client(5000);
    const net::Response r = client.get(url, {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QVERIFY2(r.text.contains(text), qPrintable(r.text));
}

void TestHttpClient::decodeRules_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    const QByteArray gbk = QByteArray::fromHex("d2d1c2f2b5bdb5c4b1a6b1b4"); // 已买到的宝贝 in GBK
    QTest::newRow("header wins over meta")
        << QByteArray("<meta charset=\"utf-8\">") + gbk << QByteArray("text/html; charset=GBK")
        << QStringLiteral("<meta charset=\"utf-8\">已买到的宝贝");
    QTest::newRow("quoted charset") << gbk << QByteArray("text/html; charset=\"gbk\"")
                                    << QStringLiteral("已买到的宝贝");
    QTest::newRow("http-equiv meta")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">") + gbk
        << QByteArray("text/html")
        << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">已买到的宝贝");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") + QStringLiteral("宝贝").toUtf8() << QByteArray()
                                     << QStringLiteral("宝贝");
    QTest::newRow("unknown charset falls back to utf-8")
        << QStringLiteral("宝贝").toUtf8() << QByteArray("text/html; charset=x-nonsense") << QStringLiteral("宝贝");
    QTest::newRow("nothing declared") << QStringLiteral("宝贝").toUtf8() << QByteArray("text/html")
                                      << QStringLiteral("宝贝");
}

void TestHttpClient::decodeRules()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(net::decode_body(body, contentType), text);
}

// The same bytes give the same text whether the program is built with Qt 5 or
// Qt 6: the platform's charsets, their rare corners and broken input. The
// expected texts were taken from the Qt 5 build and hold for both.
void TestHttpClient::charsetsAlikeInEveryBuild_data()
{
    // A text given by its UTF-16 units in hex, for what a literal cannot hold.
    const auto units = [](const char *hex) {
        QString text;
        for (const QByteArray &unit : QByteArray(hex).split(' '))
            text += QChar(ushort(unit.toUInt(nullptr, 16)));
        return text;
    };
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    const QByteArray gbk("text/html; charset=gbk");
    const QByteArray gb18030("text/html; charset=GB18030");
    const QByteArray utf8("application/json; charset=utf-8");
    QTest::newRow("gbk ideographs") << QByteArray("d2d1c2f2b5bdb5c4b1a6b1b4") << gbk << QStringLiteral("已买到的宝贝");
    QTest::newRow("gbk: full-width and symbols") << QByteArray("a3a4a1ea") << gbk << QStringLiteral("￥￡");
    QTest::newRow("gbk: 0x80, no character in GB18030") << QByteArray("80") << gbk << units("fffd");
    QTest::newRow("gb18030: four-byte plane 2") << QByteArray("95328236") << gb18030 << units("d840 dc00");
    QTest::newRow("gb18030: four-byte BMP") << QByteArray("8139ee39") << gb18030 << QStringLiteral("㐀");
    QTest::newRow("gbk: cut after a lead byte") << QByteArray("41d2") << gbk << units("41");
    QTest::newRow("gbk: bad trail byte") << QByteArray("d220") << gbk << units("fffd 20");
    QTest::newRow("gb2312 label") << QByteArray("b1a6b1b4") << QByteArray("text/html; charset=gb2312")
                                  << QStringLiteral("宝贝");
    QTest::newRow("cp936 label") << QByteArray("b1a6b1b4") << QByteArray("text/html; charset=CP936")
                                 << QStringLiteral("宝贝");
    QTest::newRow("utf-8: four bytes") << QByteArray("f09f9880") << utf8 << QStringLiteral("😀");
    QTest::newRow("utf-8: overlong") << QByteArray("c0af41") << utf8 << units("fffd fffd 41");
    QTest::newRow("utf-8: lone continuation") << QByteArray("418042") << utf8 << units("41 fffd 42");
    QTest::newRow("utf-8: cut short") << QByteArray("41e5ae") << utf8 << units("41 fffd fffd");
    QTest::newRow("utf-8: a surrogate") << QByteArray("eda080") << utf8 << units("fffd fffd fffd");
    QTest::newRow("utf-16le by its mark") << QByteArray("fffe5b5b9d8d") << QByteArray() << units("5b5b 8d9d");
}

void TestHttpClient::charsetsAlikeInEveryBuild()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    const QString decoded = net::decode_body(QByteArray::fromHex(hex), contentType);
    QStringList units;
    for (QChar c : decoded)
        units << QString::number(c.unicode(), 16);
    QVERIFY2(decoded == text, qPrintable(units.join(u' ')));
}

void TestHttpClient::exactCookiesSentAndNothingKept()
{
    HttpClient client(5000);
    const CookieMap sent = cookies({{QStringLiteral("_tb_token_"), QStringLiteral("t1")},
                                    {QStringLiteral("cookie2"), QStringLiteral("c2")},
                                    {QStringLiteral("中文"), QStringLiteral("值")}});
    net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/setcookie?name=planted&value=x"))), sent);
    QVERIFY2(r.ok, qPrintable(r.error));
    r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), sent);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QList<QPair<QString, QString>> expected{{QStringLiteral("_tb_token_"), QStringLiteral("t1")},
                                                  {QStringLiteral("cookie2"), QStringLiteral("c2")},
                                                  {QStringLiteral("中文"), QStringLiteral("值")}};
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), expected);
    // No cookies at all: no Cookie header.
    r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {});
    QVERIFY(pairs(json(r).value(QStringLiteral("cookies"))).isEmpty());
    QVERIFY(header(json(r), QStringLiteral("Cookie")).isEmpty());
}

void TestHttpClient::exactCookiesFollowRedirects()
{
    HttpClient client(5000);
    const net::Response r =
        client.get(QUrl(sim.url(QStringLiteral("/test/redirect?to=/test/echo&setname=x&setvalue=1"))),
                   cookies({{QStringLiteral("a"), QStringLiteral("1")}}));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.finalUrl.path(), QStringLiteral("/test/echo"));
    const QList<QPair<QString, QString>> expected{{QStringLiteral("a"), QStringLiteral("1")}};
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), expected);
}

void TestHttpClient::sameSiteRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("same");
    // clang-format off
    QTest::newRow("same host")            << "https://try.taobao.com/a"   << "https://try.taobao.com/b"        << true;
    QTest::newRow("sibling host")         << "https://try.taobao.com/"    << "https://login.taobao.com/"       << true;
    QTest::newRow("parent domain")        << "https://try.taobao.com/"    << "https://taobao.com/"             << true;
    QTest::newRow("letter case")          << "https://TRY.Taobao.com/"    << "https://login.taobao.COM/"       << true;
    QTest::newRow("other domain")         << "https://try.taobao.com/"    << "https://evil.example.com/"       << false;
    QTest::newRow("lookalike suffix")     << "https://try.taobao.com/"    << "https://taobao.com.evil.com/"    << false;
    QTest::newRow("lookalike name")       << "https://taobao.com/"        << "https://nottaobao.com/"          << false;
    QTest::newRow("shared public suffix") << "https://a.com.cn/"          << "https://b.com.cn/"               << false;
    QTest::newRow("below a public suffix")<< "https://x.tmall.com.cn/"    << "https://y.tmall.com.cn/"         << true;
    QTest::newRow("hosting suffix")       << "https://a.github.io/"       << "https://b.github.io/"            << false;
    QTest::newRow("unlisted suffix")      << "https://try.quorbel.test/"  << "https://login.quorbel.test/"     << true;
    QTest::newRow("other unlisted")       << "https://try.quorbel.test/"  << "https://www.other.test/"         << false;
    QTest::newRow("IP to itself")         << "https://127.0.0.1:1/"       << "https://127.0.0.1:2/"            << true;
    QTest::newRow("IP to another IP")     << "https://127.0.0.1/"         << "https://127.0.0.2/"              << false;
    QTest::newRow("IP to a name")         << "https://127.0.0.1/"         << "https://localhost/"              << false;
    QTest::newRow("name to an IP")        << "https://localhost/"         << "https://127.0.0.1/"              << false;
    QTest::newRow("single label")         << "https://localhost/"         << "https://localhost:8443/"         << true;
    QTest::newRow("IPv6 to itself")       << "https://[::1]/"             << "https://[::1]:2/"                << true;
    QTest::newRow("IPv6 to IPv4")         << "https://[::1]/"             << "https://127.0.0.1/"              << false;
    // clang-format on
}

void TestHttpClient::sameSiteRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, same);
    QCOMPARE(net::same_site(QUrl(from), QUrl(to)), same);
    QCOMPARE(net::same_site(QUrl(to), QUrl(from)), same);
}

void TestHttpClient::cookiesStayOnTheirSite_data()
{
    QTest::addColumn<QString>("from"); // host[:port] of the first call
    QTest::addColumn<QString>("to");   // host[:port] it is redirected to
    QTest::addColumn<bool>("carried");
    const QString sim = QUrl(this->sim.base()).authority();
    const QString localhost = QStringLiteral("localhost:%1").arg(QUrl(this->sim.base()).port());
    QTest::newRow("same host") << sim << sim << true;
    QTest::newRow("sibling host") << "try.quorbel.test"
                                  << "login.quorbel.test" << true;
    QTest::newRow("other domain") << "try.quorbel.test"
                                  << "www.other.test" << false;
    QTest::newRow("IP to a name") << sim << localhost << false;
    QTest::newRow("name to an IP") << "try.quorbel.test" << sim << false;
}

void TestHttpClient::cookiesStayOnTheirSite()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, carried);
    // The simulator's proxy makes every one of these names reach it.
    const QStringList proxy = sim.proxy().split(QLatin1Char(':'));
    QVERIFY2(proxy.size() == 2, qPrintable(sim.proxy()));
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    const bool system = QNetworkProxyFactory::usesSystemConfiguration();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.at(0), proxy.at(1).toUShort()));
    const auto restore = qScopeGuard([&] {
        QNetworkProxy::setApplicationProxy(saved);
        QNetworkProxyFactory::setUseSystemConfiguration(system);
    });

    const QString target = QStringLiteral("https://%1/test/echo").arg(to);
    const QUrl url(QStringLiteral("https://%1/test/redirect?to=%2")
                       .arg(from, QString::fromLatin1(QUrl::toPercentEncoding(target))));
    HttpClient client(5000);
    const net::Response r = client.get(url, cookies({{QStringLiteral("cookie2"), QStringLiteral("secret")}}),
                                       {{QByteArrayLiteral("x-csrf-token"), QByteArrayLiteral("token")}});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.finalUrl, QUrl(target));
    const QJsonObject echo = json(r);
    QCOMPARE(header(echo, QStringLiteral("Host")), to);
    const QList<QPair<QString, QString>> expected{{QStringLiteral("cookie2"), QStringLiteral("secret")}};
    const QList<QPair<QString, QString>> none;
    QCOMPARE(pairs(echo.value(QStringLiteral("cookies"))), carried ? expected : none);
    // The call's own headers carry the session's token: they stay on the site too.
    QCOMPARE(header(echo, QStringLiteral("x-csrf-token")), carried ? QStringLiteral("token") : QString());
    // The first call had them in any case.
    const QJsonObject first = sim.requests().first().toObject();
    QCOMPARE(pairs(first.value(QStringLiteral("cookies"))), expected);
}

void TestHttpClient::seriesKeepsWhatAnswersSet()
{
    HttpClient client(5000);
    const QUrl site(sim.url(QStringLiteral("/my/items.htm")));
    QVERIFY(client.start_series(cookies({{QStringLiteral("a"), QStringLiteral("1")}}), site).isEmpty());
    QVERIFY(client.get_in_series(QUrl(sim.url(QStringLiteral("/test/setcookie?name=b&value=2")))).ok);
    // Set on a redirect, too, as a real login does.
    QVERIFY(
        client.get_in_series(QUrl(sim.url(QStringLiteral("/test/redirect?to=/test/echo&setname=c&setvalue=3")))).ok);
    QVERIFY(client.get_in_series(QUrl(sim.url(QStringLiteral("/test/setcookie?name=a&value=changed")))).ok);
    net::Response r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/echo"))));
    QVERIFY2(r.ok, qPrintable(r.error));
    QMap<QString, QString> seen;
    for (const auto &c : pairs(json(r).value(QStringLiteral("cookies"))))
        seen.insert(c.first, c.second);
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("changed")},
                                          {QStringLiteral("b"), QStringLiteral("2")},
                                          {QStringLiteral("c"), QStringLiteral("3")}};
    QCOMPARE(seen, expected);

    // A new series starts afresh.
    client.start_series(cookies({{QStringLiteral("z"), QStringLiteral("9")}}), site);
    r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/echo"))));
    const QList<QPair<QString, QString>> only{{QStringLiteral("z"), QStringLiteral("9")}};
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), only);
    // Exact calls of the same client neither send nor change the series' cookies.
    r = client.get(QUrl(sim.url(QStringLiteral("/test/setcookie?name=y&value=8"))), {});
    QVERIFY(pairs(json(r).value(QStringLiteral("cookies"))).isEmpty());
    r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/echo"))));
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), only);
}

void TestHttpClient::exactCallAfterSeries()
{
    HttpClient client(5000);
    const QUrl site(sim.url(QStringLiteral("/my/items.htm")));
    client.start_series(cookies({{QStringLiteral("z"), QStringLiteral("9")}}), site);
    QVERIFY(client.get_in_series(QUrl(sim.url(QStringLiteral("/test/setcookie?name=y&value=8")))).ok);
    // Redirected or not, an exact call sends its own cookies and nothing of the series'.
    for (const QString &path : {QStringLiteral("/test/redirect?to=/test/echo"), QStringLiteral("/test/echo")}) {
        const net::Response r = client.get(QUrl(sim.url(path)), cookies({{QStringLiteral("a"), QStringLiteral("1")}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        const QList<QPair<QString, QString>> own{{QStringLiteral("a"), QStringLiteral("1")}};
        QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), own);
    }
    const net::Response none = client.get(QUrl(sim.url(QStringLiteral("/test/redirect?to=/test/echo"))), {});
    QVERIFY(pairs(json(none).value(QStringLiteral("cookies"))).isEmpty());
}

void TestHttpClient::cookiesThatCannotTravel()
{
    HttpClient client(5000);
    const CookieMap sent = cookies({{QStringLiteral("good"), QStringLiteral("1")},
                                    {QStringLiteral("semi"), QStringLiteral("a;b")},
                                    {QStringLiteral("injected"), QStringLiteral("x\r\nX-Evil: 1")},
                                    {QStringLiteral("na=me"), QStringLiteral("v")},
                                    {QStringLiteral("nul"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
                                    {QStringLiteral("lone"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")},
                                    {QStringLiteral("x") + QChar(0xDC00), QStringLiteral("v")},
                                    {QStringLiteral("also good"), QStringLiteral("2")}});
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), sent);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.skippedCookies, (QStringList{QStringLiteral("semi"), QStringLiteral("injected"), QStringLiteral("na=me"),
                                            QStringLiteral("nul"), QStringLiteral("lone"),
                                            QStringLiteral("x") + QChar(0xDC00), QStringLiteral("also good")}));
    const QList<QPair<QString, QString>> expected{{QStringLiteral("good"), QStringLiteral("1")}};
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), expected);
    QVERIFY(header(json(r), QStringLiteral("X-Evil")).isEmpty());
}

void TestHttpClient::formPost()
{
    HttpClient client(5000);
    const net::FormFields form{{QStringLiteral("q"), QStringLiteral("眼霜 a&b=c+d")},
                               {QStringLiteral("status"), QStringLiteral("1")}};
    const net::Response r =
        client.post_form(QUrl(sim.url(QStringLiteral("/test/echo?what=show&page=2&pageSize&api=x/search"))), form,
                         cookies({{QStringLiteral("_tb_token_"), QStringLiteral("tok")}}),
                         {{QByteArrayLiteral("Referer"), QByteArrayLiteral("https://example.test/")},
                          {QByteArrayLiteral("x-csrf-token"), QByteArrayLiteral("tok")}});
    QVERIFY2(r.ok, qPrintable(r.error));
    const QJsonObject echo = json(r);
    QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(echo.value(QStringLiteral("query")).toString(), QStringLiteral("what=show&page=2&pageSize&api=x/search"));
    QCOMPARE(echo.value(QStringLiteral("body")).toString(),
             QStringLiteral("q=%E7%9C%BC%E9%9C%9C%20a%26b%3Dc%2Bd&status=1"));
    QCOMPARE(header(echo, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(header(echo, QStringLiteral("Referer")), QStringLiteral("https://example.test/"));
    QCOMPARE(header(echo, QStringLiteral("x-csrf-token")), QStringLiteral("tok"));
}

void TestHttpClient::headerInjectionRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("line break in value") << QByteArray("x-csrf-token") << QByteArray("a\r\nInjected: yes");
    QTest::newRow("lone line feed") << QByteArray("Referer") << QByteArray("a\nb");
    QTest::newRow("nul") << QByteArray("Referer") << QByteArray("a\0b", 3);
    QTest::newRow("line break in name") << QByteArray("X\r\nY") << QByteArray("1");
}

void TestHttpClient::headerInjectionRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    HttpClient client(5000);
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {}, {{name, value}});
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(sim.requests().isEmpty()); // nothing was sent
}

void TestHttpClient::oneConnectionForManyCalls()
{
    HttpClient client(5000);
    for (int i = 0; i < 5; ++i)
        QVERIFY(client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {}).ok);
    QSet<int> ports;
    for (const QJsonValue &request : sim.requests())
        ports.insert(request.toObject().value(QStringLiteral("peer_port")).toInt());
    QCOMPARE(ports.size(), 1);
}

void TestHttpClient::keptAliveConnectionClosedWhileIdle()
{
    HttpClient client(5000);
    // The server answers, keeps the connection alive, and closes it while the
    // client is idle: the next request goes on a new connection, once.
    net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/hostile/idle_close"))), {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QThread::msleep(200); // idle, as a worker between two calls: no event loop runs
    r = client.post_form(QUrl(sim.url(QStringLiteral("/test/echo"))), {{QStringLiteral("q"), QStringLiteral("1")}}, {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(json(r).value(QStringLiteral("body")).toString(), QStringLiteral("q=1"));
    const QJsonArray log = sim.requests();
    QCOMPARE(log.size(), 2);
    QVERIFY(log.at(1).toObject().value(QStringLiteral("peer_port")) !=
            log.at(0).toObject().value(QStringLiteral("peer_port")));
}

void TestHttpClient::requestNeverSentTwice()
{
    // The server reads a request on a kept-alive connection and drops the
    // connection without answering: it may have acted on it, so the request
    // is not sent again; the call fails with the reason.
    HttpClient client(5000);
    QVERIFY(client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {}).ok);
    sim.fault(QStringLiteral("/test/echo"), QStringLiteral("close"), {{QStringLiteral("times"), 1}});
    const net::Response r =
        client.post_form(QUrl(sim.url(QStringLiteral("/test/echo"))), {{QStringLiteral("q"), QStringLiteral("1")}}, {});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("连接被服务器中断"));
    QCOMPARE(sim.requests().size(), 2);
    // The next call goes on a new connection.
    QVERIFY(client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {}).ok);
    const QJsonArray log = sim.requests();
    QCOMPARE(log.size(), 3);
    QVERIFY(log.at(2).toObject().value(QStringLiteral("peer_port")) !=
            log.at(1).toObject().value(QStringLiteral("peer_port")));
    // On a new connection a close is a failure, not tried again.
    HttpClient fresh(5000);
    sim.fault(QStringLiteral("/test/echo"), QStringLiteral("close"), {{QStringLiteral("times"), 1}});
    const net::Response failed = fresh.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {});
    QVERIFY(!failed.ok);
    QCOMPARE(failed.error, QStringLiteral("连接被服务器中断"));
    QCOMPARE(sim.requests().size(), 4);
}

void TestHttpClient::hostileServers_data()
{
    QTest::addColumn<QString>("path");    // what the hostile call asks for
    QTest::addColumn<int>("limitMs");     // the client's time limit
    QTest::addColumn<int>("idleMs");      // the client's pause before its next call
    QTest::addColumn<QString>("reason");  // the failure (either of two: "a|b"); empty: the call succeeds...
    QTest::addColumn<int>("status");      // ...with this status
    QTest::addColumn<QByteArray>("body"); // and this body, or
    QTest::addColumn<qint64>("size");     // this many bytes (-1: the body is compared)
    QTest::addColumn<int>("sent");        // requests the server got for the hostile call
    const QString ok;
    const QString malformed = QStringLiteral("回应格式错误");
    const QString cut = QStringLiteral("连接被服务器中断");
    const QString headTooLarge = QStringLiteral("回应头过大");
    const QString tooLarge = QStringLiteral("回应过大（超过 32 MB）");
    const QString redirects = QStringLiteral("重定向次数过多");
    const qint64 mb32 = net::kMaxAnswerBytes;
    const QString h = QStringLiteral("/test/hostile/");
    // clang-format off
    QTest::newRow("two answers at once")          << h + QLatin1String("two_answers")        << 2000 << 0   << ok << 200 << QByteArray("first") << qint64(-1) << 1;
    QTest::newRow("second answer while idle")     << h + QLatin1String("two_answers_late")   << 2000 << 200 << ok << 200 << QByteArray("first") << qint64(-1) << 1;
    QTest::newRow("length shorter than the body") << h + QLatin1String("short_length")       << 2000 << 0   << ok << 200 << QByteArray("hello") << qint64(-1) << 1;
    QTest::newRow("rest of the body while idle")  << h + QLatin1String("short_length_late")  << 2000 << 200 << ok << 200 << QByteArray("hello") << qint64(-1) << 1;
    QTest::newRow("stray line break")             << h + QLatin1String("stray_crlf")         << 2000 << 0   << ok << 200 << QByteArray("ok") << qint64(-1) << 1;
    QTest::newRow("204 with a body")              << h + QLatin1String("no_content_body")    << 2000 << 0   << ok << 204 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("unasked 408 while idle")       << h + QLatin1String("idle_408")           << 2000 << 200 << ok << 200 << QByteArray("ok") << qint64(-1) << 1;
    QTest::newRow("chunk data, then no CR LF")    << h + QLatin1String("chunk_no_crlf")      << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("closed in order")              << h + QLatin1String("close_in_order?n=10") << 2000 << 0  << ok << 200 << QByteArray("0123456789") << qint64(-1) << 1;
    QTest::newRow("cut by a reset")               << h + QLatin1String("close_reset?n=10")   << 2000 << 0   << cut << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("cut by a TCP close without close_notify") << h + QLatin1String("close_bare?n=10") << 2000 << 0 << cut << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("length cut, closed in order")  << h + QLatin1String("length_cut_in_order") << 2000 << 0  << cut << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("unanswered on a kept-alive connection") << h + QLatin1String("unanswered") << 2000 << 0 << cut << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("two lengths")                  << h + QLatin1String("two_lengths")        << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("one length twice")             << h + QLatin1String("one_length_twice")   << 2000 << 0   << ok << 200 << QByteArray("ok") << qint64(-1) << 1;
    QTest::newRow("signed length")                << h + QLatin1String("signed_length")      << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("length and chunks")            << h + QLatin1String("length_and_chunks")  << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("folded header line")           << h + QLatin1String("obs_fold")           << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("101 switching protocols")      << h + QLatin1String("switching")          << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("102 processing")               << h + QLatin1String("processing")         << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("100 and 103 first")            << h + QLatin1String("interim")            << 2000 << 0   << ok << 200 << QByteArray("ok") << qint64(-1) << 1;
    QTest::newRow("line feeds only, CR LF CR LF in the body") << h + QLatin1String("lf_head") << 2000 << 0  << ok << 200 << QByteArray("ab\r\n\r\ncdefgh") << qint64(-1) << 1;
    QTest::newRow("line ends mixed")              << h + QLatin1String("mixed_ends")         << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("blank line before the status") << h + QLatin1String("blank_first")        << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("Set-Cookie with a bare CR")    << h + QLatin1String("cookie_cr")          << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("Set-Cookie with a NUL")        << h + QLatin1String("cookie_nul")         << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("a coding other than chunked")  << h + QLatin1String("coding_gzip")        << 2000 << 0   << malformed << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("answer before the body was read") << h + QLatin1String("early")           << 2000 << 0   << ok << 200 << QByteArray("early") << qint64(-1) << 1;
    QTest::newRow("100,000 interim answers")      << h + QLatin1String("continue_flood")     << 2000 << 0   << headTooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("10,000 Set-Cookie headers")    << h + QLatin1String("cookie_flood")       << 2000 << 0   << headTooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("a 300 KB header line")         << h + QLatin1String("long_header")        << 2000 << 0   << headTooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("a head that drips")            << h + QLatin1String("drip_head")          << 1000 << 0   << QStringLiteral("连接超时（1 秒）") << 0 << QByteArray() << qint64(-1) << 1;
    // Whichever ends it first, the time limit or the server's close after its 64 MB, is right.
    QTest::newRow("one-byte chunks without end")  << h + QLatin1String("chunk_flood")        << 1000 << 0   << QStringLiteral("连接超时（1 秒）|") + cut << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("chunk size ffffffffffffffff")  << h + QLatin1String("huge_chunk")         << 2000 << 0   << tooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("an endless body, no length")   << h + QLatin1String("endless")            << 10000 << 0  << tooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("exactly 32 MB by length")      << QStringLiteral("/test/bytes?n=%1").arg(mb32) << 10000 << 0 << ok << 200 << QByteArray() << mb32 << 1;
    QTest::newRow("32 MB + 1 by length")          << QStringLiteral("/test/bytes?n=%1").arg(mb32 + 1) << 10000 << 0 << tooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("exactly 32 MB, closed in order") << h + QStringLiteral("close_in_order?n=%1").arg(mb32) << 10000 << 0 << ok << 200 << QByteArray() << mb32 << 1;
    QTest::newRow("32 MB + 1, closed in order")   << h + QStringLiteral("close_in_order?n=%1").arg(mb32 + 1) << 10000 << 0 << tooLarge << 0 << QByteArray() << qint64(-1) << 1;
    QTest::newRow("a redirect loop")              << h + QLatin1String("loop")               << 2000 << 0   << redirects << 0 << QByteArray() << qint64(-1) << HttpClient::kMaxRedirects + 1;
    QTest::newRow("20 hops")                      << h + QLatin1String("hops?n=20")          << 2000 << 0   << redirects << 0 << QByteArray() << qint64(-1) << HttpClient::kMaxRedirects + 1;
    QTest::newRow("10 hops")                      << h + QLatin1String("hops?n=10")          << 2000 << 0   << ok << 200 << QByteArray("arrived") << qint64(-1) << HttpClient::kMaxRedirects + 1;
    // clang-format on
}

void TestHttpClient::hostileServers()
{
    QFETCH(QString, path);
    QFETCH(int, limitMs);
    QFETCH(int, idleMs);
    QFETCH(QString, reason);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, size);
    QFETCH(int, sent);
    HttpClient client(limitMs);
    // A kept-alive connection first: most of these faults shift what a reused
    // connection delivers.
    QVERIFY(client.get(QUrl(sim.url(QStringLiteral("/test/echo?call=first"))), {}).ok);

    QElapsedTimer t;
    t.start();
    const QUrl url(sim.url(path));
    const net::Response r = path.endsWith(QLatin1String("/early"))
                                ? client.post_form(url, {{QStringLiteral("big"), QString(1024 * 1024, u'a')}}, {})
                                : client.get(url, {});
    const qint64 elapsed = t.elapsed();
    qInfo("%5lld ms  %s", elapsed, r.ok ? "answer" : qPrintable(r.error));
    QVERIFY2(elapsed <= limitMs + timing_margin(500), qPrintable(QString::number(elapsed)));
    if (reason.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, status);
        if (size < 0)
            QCOMPARE(r.body, body);
        else
            QCOMPARE(r.body.size(), size);
    } else {
        QVERIFY(!r.ok);
        QVERIFY2(reason.split(u'|').contains(r.error), qPrintable(r.error));
        QVERIFY(r.body.isEmpty());
    }

    // The next call on the same client gets its own answer.
    QThread::msleep(ulong(idleMs)); // as a worker between calls: no event loop runs
    const QString next = QStringLiteral("/test/echo?call=next");
    const net::Response after = client.get(QUrl(sim.url(next)), {});
    QVERIFY2(after.ok, qPrintable(after.error));
    QCOMPARE(after.status, 200);
    QCOMPARE(json(after).value(QStringLiteral("target")).toString(), next);

    int hostile = 0;
    for (const QJsonValue &request : sim.requests())
        hostile += request.toObject().value(QStringLiteral("path")).toString() != QLatin1String("/test/echo");
    QCOMPARE(hostile, sent);
}

void TestHttpClient::seriesCookiesFollowTheSameRules()
{
    HttpClient client(5000, platform::is_session_cookie);
    const QUrl site(sim.url(QStringLiteral("/my/items.htm")));
    client.start_series(cookies({{QStringLiteral("s"), QStringLiteral("1")}}), site);
    // Set-Cookie with bytes that are not UTF-8 and a name with a blank: kept
    // by the jar, never sent back, named.
    net::Response r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/hostile/cookie_bytes"))));
    QVERIFY2(r.ok, qPrintable(r.error));
    r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/echo"))));
    QVERIFY2(r.ok, qPrintable(r.error));
    QMap<QString, QString> seen;
    for (const auto &c : pairs(json(r).value(QStringLiteral("cookies"))))
        seen.insert(c.first, c.second);
    const QMap<QString, QString> expected{{QStringLiteral("s"), QStringLiteral("1")},
                                          {QStringLiteral("good"), QStringLiteral("1")}};
    QCOMPARE(seen, expected);
    QCOMPARE(QSet<QString>(r.skippedCookies.begin(), r.skippedCookies.end()),
             (QSet<QString>{QStringLiteral("bad"), QStringLiteral("a b")}));
    QCOMPARE(r.skippedCookies.size(), 2);

    // A series holds no more than a browser keeps for one site: what answers
    // add beyond it is left out, largest first, and the session still goes.
    CookieMap seed;
    for (int i = 0; i < net::kMaxCookiesPerSite + 5; ++i)
        seed.insert(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("v"));
    seed.insert(QStringLiteral("cookie2"), QStringLiteral("session"));
    QStringList overLimit;
    QVERIFY(client.start_series(seed, site, &overLimit).isEmpty());
    QCOMPARE(overLimit, strings({"s184", "s183", "s182", "s181", "s180", "s179"})); // as large: the later first
    QVERIFY(client.get_in_series(QUrl(sim.url(QStringLiteral("/test/hostile/many_cookies")))).ok); // 20 × 1,000 bytes
    r = client.get_in_series(QUrl(sim.url(QStringLiteral("/test/redirect?to=/test/echo"))));
    QVERIFY2(r.ok, qPrintable(r.error));
    const QList<QPair<QString, QString>> carried = pairs(json(r).value(QStringLiteral("cookies")));
    QCOMPARE(carried.size(), net::kMaxCookiesPerSite);
    QVERIFY(carried.contains({QStringLiteral("cookie2"), QStringLiteral("session")}));
    QCOMPARE(r.cookiesOverLimit.size(), 20);
    for (const QString &name : r.cookiesOverLimit)
        QVERIFY2(name.startsWith(u'c') && name.size() == 3, qPrintable(name));
    QVERIFY(r.skippedCookies.isEmpty());
}

void TestHttpClient::cookieHeaderAsABrowserSendsIt_data()
{
    QTest::addColumn<CookieMap>("given");
    QTest::addColumn<QStringList>("overLimit"); // left out, in the order named

    const QString v55 = QString(55, u'v');
    CookieMap export9k; // 160 ordinary cookies, about 9.3 KiB as a file, the session's last
    for (int i = 0; i < 152; ++i)
        export9k.insert(QStringLiteral("ck%1").arg(i, 3, 10, QLatin1Char('0')), v55);
    for (const char *name : {"cookie2", "_tb_token_", "_m_h5_tk", "_m_h5_tk_enc", "unb", "sgcookie", "cookie17", "t"})
        export9k.insert(QString::fromLatin1(name), QStringLiteral("session-") + QLatin1String(name));
    QTest::newRow("a 9.3 KiB export, the session last: all of it") << export9k << QStringList();

    CookieMap twenty;
    for (int i = 0; i < 20; ++i)
        twenty.insert(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), QString(1000, u'v'));
    QTest::newRow("20 cookies of 1,000 bytes: all of them") << twenty << QStringList();

    CookieMap big = twenty;
    big.insert(QStringLiteral("huge"), QString(4096, u'h'));
    big.insert(QStringLiteral("_m_h5_tk"), QString(5000, u't')); // the session's: it goes whatever its size
    big.insert(QStringLiteral("edge"), QString(4096 - 4, u'e')); // name and value 4,096 bytes: kept
    QTest::newRow("a cookie larger than a browser keeps") << big << QStringList{QStringLiteral("huge")};

    CookieMap many; // session first and last, sizes 1 to 9 bytes
    many.insert(QStringLiteral("cookie2"), QStringLiteral("s"));
    QStringList largest;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        many.insert(name, QString(1 + i % 9, u'v'));
    }
    many.insert(QStringLiteral("unb"), QStringLiteral("1"));
    // 202 cookies, 180 go: the 22 largest (value 9 bytes: i % 9 == 8) leave, the later first.
    for (int i = 199; i >= 0 && largest.size() < 22; --i) {
        if (i % 9 == 8)
            largest << QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
    }
    QTest::newRow("more than a browser keeps: the largest leave") << many << largest;

    CookieMap flood;
    for (int i = 0; i < 5000; ++i)
        flood.insert(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("x"));
    flood.insert(QStringLiteral("cookie2"), QStringLiteral("session"));
    QStringList floodOut;
    for (int i = 4999; i >= 179; --i)
        floodOut << QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'));
    QTest::newRow("5,000 cookies") << flood << floodOut;
}

void TestHttpClient::cookieHeaderAsABrowserSendsIt()
{
    QFETCH(CookieMap, given);
    QFETCH(QStringList, overLimit);
    QStringList skipped, over;
    const QByteArray value = net::cookie_header(given, platform::is_session_cookie, &skipped, &over);
    QVERIFY(skipped.isEmpty());
    QCOMPARE(over, overLimit);
    // What is sent: every other cookie, in the file's order.
    QList<QPair<QString, QString>> expected;
    for (const CookieMap::Entry &e : given) {
        if (!overLimit.contains(e.first))
            expected.append({e.first, e.second});
    }
    QVERIFY(expected.size() <= net::kMaxCookiesPerSite);

    HttpClient client(5000, platform::is_session_cookie);
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), given);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.cookiesOverLimit, overLimit);
    QVERIFY(r.skippedCookies.isEmpty());
    QCOMPARE(header(json(r), QStringLiteral("Cookie")).toUtf8(), value);
    QCOMPARE(pairs(json(r).value(QStringLiteral("cookies"))), expected);
}

void TestHttpClient::proxyChoice_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<int>("type");                // QNetworkProxy::ProxyType
    QTest::addColumn<QString>("proxy");           // host:port[ user:password]
    QTest::addColumn<bool>("refused");            // the variable cannot be used
    const int none = QNetworkProxy::NoProxy;
    const int http = QNetworkProxy::HttpProxy;
    const int socks = QNetworkProxy::Socks5Proxy;
    const QString taobao = QStringLiteral("https://try.taobao.com/x");
    // clang-format off
    QTest::newRow("nothing set")          << taobao << QStringList{} << none << QString() << false;
    QTest::newRow("https_proxy")          << taobao << strings({"https_proxy=http://proxy.lan:3128"}) << http << "proxy.lan:3128" << false;
    QTest::newRow("in capitals")          << taobao << strings({"HTTPS_PROXY=proxy.lan:3128"}) << http << "proxy.lan:3128" << false;
    QTest::newRow("all_proxy")            << taobao << strings({"all_proxy=socks5h://127.0.0.2:1081"}) << socks << "127.0.0.2:1081" << false;
    QTest::newRow("https before all")     << taobao << strings({"all_proxy=socks5://a:1", "https_proxy=http://b:2"}) << http << "b:2" << false;
    QTest::newRow("empty is unset")       << taobao << strings({"https_proxy=", "all_proxy=http://b:2"}) << http << "b:2" << false;
    QTest::newRow("http_proxy is for http") << taobao << strings({"http_proxy=http://b:2"}) << none << QString() << false;
    QTest::newRow("default port")         << taobao << strings({"https_proxy=http://proxy.lan"}) << http << "proxy.lan:1080" << false;
    QTest::newRow("user and password")    << taobao << strings({"https_proxy=http://me:p%40ss@proxy.lan:8080/"}) << http << "proxy.lan:8080 me:p@ss" << false;
    QTest::newRow("no_proxy names the host") << taobao << strings({"https_proxy=http://b:2", "no_proxy=try.taobao.com"}) << none << QString() << false;
    QTest::newRow("no_proxy names the domain") << taobao << strings({"https_proxy=http://b:2", "no_proxy=example.com, taobao.com"}) << none << QString() << false;
    QTest::newRow("no_proxy with a dot")  << taobao << strings({"https_proxy=http://b:2", "NO_PROXY=.taobao.com"}) << none << QString() << false;
    QTest::newRow("no_proxy everything")  << taobao << strings({"https_proxy=http://b:2", "no_proxy=*"}) << none << QString() << false;
    QTest::newRow("no_proxy another port") << taobao << strings({"https_proxy=http://b:2", "no_proxy=taobao.com:8443"}) << http << "b:2" << false;
    QTest::newRow("no_proxy this port")   << taobao << strings({"https_proxy=http://b:2", "no_proxy=taobao.com:443"}) << none << QString() << false;
    QTest::newRow("no_proxy lookalike")   << taobao << strings({"https_proxy=http://b:2", "no_proxy=obao.com"}) << http << "b:2" << false;
    QTest::newRow("no_proxy an address range") << "https://10.1.2.3/" << strings({"https_proxy=http://b:2", "no_proxy=10.0.0.0/8"}) << none << QString() << false;
    QTest::newRow("outside the range")    << "https://11.1.2.3/" << strings({"https_proxy=http://b:2", "no_proxy=10.0.0.0/8"}) << http << "b:2" << false;
    QTest::newRow("no_proxy an IPv6 address") << "https://[2001:db8::1]/" << strings({"https_proxy=http://b:2", "no_proxy=[2001:db8::1]"}) << none << QString() << false;
    QTest::newRow("loopback address")     << "https://127.0.0.1:8443/" << strings({"https_proxy=http://b:2"}) << none << QString() << false;
    QTest::newRow("localhost")            << "https://localhost/" << strings({"https_proxy=http://b:2"}) << none << QString() << false;
    QTest::newRow("a proxy over TLS")     << taobao << strings({"https_proxy=https://b:2"}) << none << QString() << true;
    QTest::newRow("socks4")               << taobao << strings({"https_proxy=socks4://b:2"}) << none << QString() << true;
    QTest::newRow("not an address")       << taobao << strings({"https_proxy=http://"}) << none << QString() << true;
    // clang-format on
}

void TestHttpClient::proxyChoice()
{
    QFETCH(QString, url);
    QFETCH(QStringList, environment);
    QFETCH(int, type);
    QFETCH(QString, proxy);
    QFETCH(bool, refused);
    QProcessEnvironment env;
    for (const QString &line : environment)
        env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    const net::ProxyChoice choice = net::proxy_for(QUrl(url), env);
    QCOMPARE(!choice.error.isEmpty(), refused);
    if (refused) {
        QVERIFY2(choice.error.contains(QStringLiteral("https_proxy")), qPrintable(choice.error));
        QVERIFY(!choice.error.contains(QStringLiteral("b:2"))); // the address may hold a password
        return;
    }
    QCOMPARE(int(choice.proxy.type()), type);
    if (type != QNetworkProxy::NoProxy) {
        QString seen = QStringLiteral("%1:%2").arg(choice.proxy.hostName()).arg(choice.proxy.port());
        if (!choice.proxy.user().isEmpty())
            seen += QStringLiteral(" %1:%2").arg(choice.proxy.user(), choice.proxy.password());
        QCOMPARE(seen, proxy);
    }
}

void TestHttpClient::proxyFromEnvironment()
{
    const QByteArray saved = qgetenv("https_proxy");
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("https_proxy");
        else
            qputenv("https_proxy", saved);
    });
    // Through the simulator's CONNECT proxy, named the way a Linux user names one.
    qputenv("https_proxy", "http://" + sim.proxy().toLatin1());
    HttpClient client(5000);
    const QString port = QString::number(QUrl(sim.base()).port());
    for (int i = 0; i < 2; ++i) { // the tunnel is kept alive
        const net::Response r = client.get(QUrl(QStringLiteral("https://try.quorbel.test/test/echo")), {});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(header(json(r), QStringLiteral("Host")), QStringLiteral("try.quorbel.test"));
    }
    QCOMPARE(sim.requests().size(), 2);
    QCOMPARE(sim.requests().at(0).toObject().value(QStringLiteral("peer_port")),
             sim.requests().at(1).toObject().value(QStringLiteral("peer_port")));
    // The certificate is checked against the host asked for, at the far end of the tunnel.
    net::Response r = client.get(QUrl(QStringLiteral("https://www.example.test/test/echo")), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("证书")), qPrintable(r.error));
    // The simulator itself, on the loopback, is reached directly.
    r = client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {});
    QVERIFY2(r.ok, qPrintable(r.error));

    // A proxy that is not there, and one that cannot be used.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    qputenv("https_proxy", "127.0.0.1:" + QByteArray::number(closed));
    // Each failure carries its one remedy, which the account check's line
    // gives instead of its usual advice, not beside it.
    const auto one_advice = [](const net::Response &answer) {
        const QString line = accountcheck::message(accountcheck::judge(answer), QString());
        return line.endsWith(QStringLiteral("，请检查代理设置")) && line.count(QStringLiteral("请")) == 1;
    };
    r = client.get(QUrl(QStringLiteral("https://try.quorbel.test/test/echo")), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("代理")), qPrintable(r.error));
    QVERIFY2(one_advice(r), qPrintable(accountcheck::message(accountcheck::judge(r), QString())));
    qputenv("https_proxy", "ftp://user:secret@127.0.0.1:21");
    r = client.get(QUrl(QStringLiteral("https://try.quorbel.test/test/echo")), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("https_proxy")) && !r.error.contains(QStringLiteral("secret")),
             qPrintable(r.error));
    QVERIFY2(one_advice(r), qPrintable(accountcheck::message(accountcheck::judge(r), QString())));
    QCOMPARE(r.failure().with_advice(QStringLiteral("请稍后重试")), r.error + QStringLiteral("，请检查代理设置"));
}

void TestHttpClient::redirectsFollowed_data()
{
    QTest::addColumn<int>("code");
    for (int code : {301, 302, 303, 307, 308})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void TestHttpClient::redirectsFollowed()
{
    QFETCH(int, code);
    HttpClient client(5000);
    const QUrl url(sim.url(QStringLiteral("/test/redirect?to=/test/echo&code=%1").arg(code)));
    net::Response r = client.get(url, {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.finalUrl.path(), QStringLiteral("/test/echo"));
    QCOMPARE(json(r).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
}

void TestHttpClient::postRedirects_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body");
    // As browsers do: 307 and 308 repeat the method and its body, the others ask with GET.
    QTest::newRow("301") << 301 << "GET"
                         << "";
    QTest::newRow("302") << 302 << "GET"
                         << "";
    QTest::newRow("303") << 303 << "GET"
                         << "";
    QTest::newRow("307") << 307 << "POST"
                         << "q=%E7%9C%BC%E9%9C%9C&status=1";
    QTest::newRow("308") << 308 << "POST"
                         << "q=%E7%9C%BC%E9%9C%9C&status=1";
}

void TestHttpClient::postRedirects()
{
    QFETCH(int, code);
    QFETCH(QString, method);
    QFETCH(QString, body);
    HttpClient client(5000);
    const net::Response r = client.post_form(
        QUrl(sim.url(QStringLiteral("/test/redirect?to=/test/echo&code=%1").arg(code))),
        {{QStringLiteral("q"), QStringLiteral("眼霜")}, {QStringLiteral("status"), QStringLiteral("1")}},
        cookies({{QStringLiteral("a"), QStringLiteral("1")}}));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    const QJsonObject echo = json(r);
    QCOMPARE(echo.value(QStringLiteral("method")).toString(), method);
    QCOMPARE(echo.value(QStringLiteral("body")).toString(), body);
    QCOMPARE(echo.value(QStringLiteral("cookies")).toArray().size(), 1);
}

void TestHttpClient::redirectToOtherSchemeRefused()
{
    HttpClient client(5000);
    const QString target = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:9/x")));
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/redirect?to=") + target)), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("协议")), qPrintable(r.error));
}

void TestHttpClient::redirectLoopEnds()
{
    sim.fault(QStringLiteral("/loop"), QStringLiteral("redirect_loop"));
    HttpClient client(5000);
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/loop"))), {});
    QVERIFY2(!r.ok, qPrintable(QString::number(r.status) + r.finalUrl.toString()));
    QCOMPARE(r.error, QStringLiteral("重定向次数过多"));
    // Qt may send a request again on a fresh connection; the loop is cut all the same.
    QVERIFY(sim.requests().size() >= HttpClient::kMaxRedirects + 1);
    QVERIFY(sim.requests().size() <= 2 * (HttpClient::kMaxRedirects + 1));
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed without answer") << "close" << QStringLiteral("连接被服务器中断");
    QTest::newRow("truncated body") << "truncate" << QStringLiteral("连接被服务器中断");
    QTest::newRow("garbage instead of http") << "garbage_raw" << QString();
}

void TestHttpClient::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    sim.fault(QStringLiteral("/my_taobao.htm"), kind);
    HttpClient client(5000);
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/my_taobao.htm"))), {});
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(r.error, reason);
    QVERIFY(r.body.isEmpty());
}

void TestHttpClient::httpErrorIsStillAnAnswer()
{
    sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("status500"));
    HttpClient client(5000);
    net::Response r = client.get(QUrl(sim.url(QStringLiteral("/my_taobao.htm"))), {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 500);
    QVERIFY(!r.text.isEmpty());
    sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("garbage"));
    r = client.get(QUrl(sim.url(QStringLiteral("/my_taobao.htm"))), {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body.size(), 1024);
}

void TestHttpClient::timeLimitCountsSilence()
{
    sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 10}});
    HttpClient client(1000);
    QElapsedTimer t;
    t.start();
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/my_taobao.htm"))), {});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("连接超时（1 秒）"));
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
}

void TestHttpClient::timeLimitEndsSlowAnswer()
{
    // One byte a second never looks silent; the limit still ends it.
    HttpClient client(2000);
    QElapsedTimer t;
    t.start();
    const net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/drip?seconds=8"))), {});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("连接超时（2 秒）"));
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
}

void TestHttpClient::tooLargeAnswer()
{
    HttpClient client(20000);
    net::Response r = client.get(QUrl(sim.url(QStringLiteral("/test/bytes?n=%1").arg(net::kMaxAnswerBytes + 1))), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("回应过大")), qPrintable(r.error));
    r = client.get(QUrl(sim.url(QStringLiteral("/test/bytes?n=%1").arg(1024 * 1024))), {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body.size(), 1024 * 1024);
}

void TestHttpClient::refusedConnection()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    HttpClient client(5000);
    const net::Response r = client.get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port)), {});
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("连接被拒绝"));
}

void TestHttpClient::untrustedCertificate()
{
    Simulator stranger; // its own certificate authority, which nobody trusts
    QString error;
    QVERIFY2(stranger.start(&error), qPrintable(error));
    HttpClient client(5000);
    const net::Response r = client.get(QUrl(stranger.url(QStringLiteral("/test/echo"))), {});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("证书")), qPrintable(r.error));
    QVERIFY(stranger.requests().isEmpty());
}

void TestHttpClient::interruptionAbortsCallInFlight_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a silent server") << QStringLiteral("/my_taobao.htm");
    QTest::newRow("a head that drips") << QStringLiteral("/test/hostile/drip_head");
}

void TestHttpClient::interruptionAbortsCallInFlight()
{
    QFETCH(QString, path);
    sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}});
    net::Response result;
    QThread *worker = QThread::create([&] {
        HttpClient client(20000); // made on the thread that uses it
        result = client.get(QUrl(sim.url(path)), {});
    });
    worker->start();
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    worker->requestInterruption();
    QVERIFY(worker->wait(2000));
    qInfo("stopped in %lld ms", t.elapsed());
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    delete worker;
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("已取消"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
