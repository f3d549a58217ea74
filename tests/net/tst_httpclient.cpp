// The HTTPS client against the platform simulator: what it sends, how it reads
// answers, and how every kind of failure comes back.

#include "net/httpclient.h"
#include "net/site.h"
#include "testsupport.h"

#include <QtTest>

#include <QNetworkProxy>
#include <QTcpServer>

using net::HttpClient;

namespace {

QJsonObject json(const net::Response &r) { return QJsonDocument::fromJson(r.body).object(); }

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
    void closedKeptAliveConnectionIsRenewed();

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
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.at(0), proxy.at(1).toUShort()));
    const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(saved); });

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

void TestHttpClient::closedKeptAliveConnectionIsRenewed()
{
    HttpClient client(5000);
    QVERIFY(client.get(QUrl(sim.url(QStringLiteral("/test/echo"))), {}).ok);
    // The server drops the kept-alive connection without answering: the
    // request goes again, once, on a new connection.
    sim.fault(QStringLiteral("/test/echo"), QStringLiteral("close"), {{QStringLiteral("times"), 1}});
    const net::Response r =
        client.post_form(QUrl(sim.url(QStringLiteral("/test/echo"))), {{QStringLiteral("q"), QStringLiteral("1")}}, {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(json(r).value(QStringLiteral("body")).toString(), QStringLiteral("q=1"));
    const QJsonArray log = sim.requests();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.at(1).toObject().value(QStringLiteral("peer_port")),
             log.at(0).toObject().value(QStringLiteral("peer_port")));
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

void TestHttpClient::interruptionAbortsCallInFlight()
{
    sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}});
    net::Response result;
    QThread *worker = QThread::create([&] {
        HttpClient client(20000); // made on the thread that uses it
        result = client.get(QUrl(sim.url(QStringLiteral("/my_taobao.htm"))), {});
    });
    worker->start();
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    worker->requestInterruption();
    QVERIFY(worker->wait(2000));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    delete worker;
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("已取消"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
