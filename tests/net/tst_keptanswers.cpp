// Copies of answers the program could not read: what a copy holds, the
// secrets it never holds, its size, its folder and how many are kept.

#include "net/httpclient.h"
#include "net/keptanswers.h"
#include "testsupport.h"

#include <QtTest>

#include <QTextCodec>

#include <memory>

namespace {

const QByteArray kSession = "cookie2=1f2e3d4c5b6a79881f2e3d4c5b6a7988; _tb_token_=e3a1f0b2c4d6; "
                            "_m_h5_tk=0123456789abcdef0123456789abcdef_1700000000000; lang=zh; t=x; "
                            "sgcookie=E1?jx&k=v/w+z; unb=2206001; _nk_=\\u5F20\\u4E09";

// The session's values a copy must hold in no form: a value with "&", "?",
// "/" and "+" in it, the member's id (short), the nickname as it is and as
// the text it stands for.
const QByteArray kToken = "1f2e3d4c5b6a79881f2e3d4c5b6a7988";
const QByteArray kOdd = "E1?jx&k=v/w+z";
const QByteArray kMember = "2206001";
const QByteArray kNickname = "张三";
const QByteArray kNicknameCookie = "\\u5F20\\u4E09";

QByteArray ascii_lower(QByteArray text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

QByteArray percent(const QByteArray &bytes, bool upper)
{
    QByteArray out;
    for (const char c : bytes) {
        const QByteArray hex = QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        out += '%' + (upper ? hex.toUpper() : hex);
    }
    return out;
}

// Each character as JSON's \uXXXX (a pair for one beyond U+FFFF).
QByteArray json_units(const QByteArray &utf8)
{
    QByteArray out;
    for (const QChar c : QString::fromUtf8(utf8))
        out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out;
}

QByteArray html_references(const QByteArray &utf8)
{
    QByteArray out;
    for (const uint cp : QString::fromUtf8(utf8).toUcs4())
        out += "&#x" + QByteArray::number(cp, 16) + ';';
    return out;
}

QByteArray gbk(const QByteArray &utf8)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(QString::fromUtf8(utf8));
}

// The forms of a value a copy must not hold, each written the plain way.
QList<QByteArray> forms_of(const QByteArray &value)
{
    QList<QByteArray> forms{value,
                            QByteArray(value).replace("/", "\\/"),
                            json_units(value),
                            percent(value, true),
                            percent(value, false),
                            value.toBase64(QByteArray::OmitTrailingEquals),
                            value.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
    if (QString::fromUtf8(value).toLatin1() != value)
        forms << gbk(value) << percent(gbk(value), true);
    return forms;
}

// What a copy holds of a session's values, in any form, in any case; empty when nothing.
QStringList leaks(const QByteArray &copy)
{
    QStringList found;
    const QByteArray text = ascii_lower(copy);
    for (const QByteArray &value : {kToken, kOdd, kMember, kNickname, kNicknameCookie}) {
        for (const QByteArray &form : forms_of(value)) {
            if (text.contains(ascii_lower(form)))
                found << QString::fromUtf8(form);
        }
    }
    return found;
}

net::Response answer(const QByteArray &body)
{
    net::Response r;
    r.ok = true;
    r.method = "POST";
    r.url = QUrl(QStringLiteral("https://try.taobao.com/api3/call?what=show&page=1&sign=5ab0c&_tb_token_=e3a1f0b2c4d6"
                                "&x5secdata=77aa&echo=1f2e3d4c5b6a79881f2e3d4c5b6a7988"));
    r.form = {{QStringLiteral("cateId2"), QStringLiteral("6")}, {QStringLiteral("status"), QStringLiteral("1")}};
    r.hops = {QUrl(QStringLiteral("https://try.taobao.com/api3/call2?what=show"))};
    r.finalUrl = r.hops.last();
    r.status = 200;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"},
                 {"Set-Cookie", "_search_trace=9a9a9a9a9a9a9a; Path=/"},
                 {"Set-Cookie", "x=1; Path=/"},
                 {"X-Echo", "cookie2=1f2e3d4c5b6a79881f2e3d4c5b6a7988"}};
    r.cookies = kSession;
    r.body = body;
    return r;
}

} // namespace

class TestKeptAnswers : public QObject
{
    Q_OBJECT

private slots:
    void init() { scratch.reset(new ScratchDir(false)); }
    void cleanup() { scratch.reset(); }

    void copyHoldsTheCall();
    void secretsLeftOut_data();
    void secretsLeftOut();
    void everyFormLeftOut_data();
    void everyFormLeftOut();
    void linesScrubbedWhole_data();
    void linesScrubbedWhole();
    void largeBodyCut();
    void keptOwnerOnly();
    void newestKept();
    void folderInTheWay();
    void folderALink();

private:
    std::unique_ptr<ScratchDir> scratch;
};

void TestKeptAnswers::copyHoldsTheCall()
{
    const QByteArray text = keptanswers::copy_text(answer("{\"pages\":}"), QStringLiteral("回应中没有页数"));
    QVERIFY2(text.contains("原因：回应中没有页数\n"), text.constData());
    QVERIFY2(
        text.contains("请求：POST https://try.taobao.com/api3/call?what=show&page=1&sign=<已去掉>&_tb_token_=<已去掉>"
                      "&x5secdata=<已去掉>&echo=<已去掉>\n"),
        text.constData());
    QVERIFY2(text.contains("表单：cateId2=6&status=1\n"), text.constData());
    QVERIFY2(text.contains("重定向到：https://try.taobao.com/api3/call2?what=show\n"), text.constData());
    QVERIFY2(text.contains("回应：HTTP 200\nContent-Type: application/json; charset=utf-8\n"
                           "Set-Cookie: _search_trace=<已去掉>; Path=/\nSet-Cookie: x=<已去掉>; Path=/\n"),
             text.constData());
    QVERIFY2(text.endsWith("\n回应内容（10 字节）：\n{\"pages\":}"), text.constData());
}

void TestKeptAnswers::secretsLeftOut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("a value in a page") << QByteArray("<p>1f2e3d4c5b6a79881f2e3d4c5b6a7988</p>");
    QTest::newRow("percent-encoded") << QByteArray("go?tk=0123456789abcdef0123456789abcdef%5F1700000000000");
    QTest::newRow("a value an answer set") << QByteArray("trace 9a9a9a9a9a9a9a in the body");
    QTest::newRow("GBK around it") << (QByteArray("\xc3\xe6\xc4\xa4") + "e3a1f0b2c4d6" + "\xc3\xe6");
}

void TestKeptAnswers::secretsLeftOut()
{
    QFETCH(QByteArray, body);
    const QByteArray text = keptanswers::copy_text(answer(body), QStringLiteral("x"));
    for (const QByteArray &secret : {QByteArray("1f2e3d4c5b6a79881f2e3d4c5b6a7988"), QByteArray("e3a1f0b2c4d6"),
                                     QByteArray("0123456789abcdef0123456789abcdef"), QByteArray("9a9a9a9a9a9a9a"),
                                     QByteArray("5ab0c"), QByteArray("77aa")})
        QVERIFY2(!text.contains(secret), text.constData());
    QVERIFY(text.contains("<已去掉>"));
    // Short values are flags and languages: replacing them would garble the copy.
    QVERIFY(keptanswers::copy_text(answer("zh and x stay"), QStringLiteral("x")).endsWith("zh and x stay"));
}

void TestKeptAnswers::everyFormLeftOut_data()
{
    QTest::addColumn<QByteArray>("body");
    const struct
    {
        const char *name;
        QByteArray value;
    } values[] = {{"a token", kToken},
                  {"a value with & ? / +", kOdd},
                  {"the member's id", kMember},
                  {"the nickname", kNickname},
                  {"the nickname's cookie", kNicknameCookie}};
    for (const auto &v : values) {
        const QByteArray name = v.name;
        QTest::newRow(QByteArray(name + ", as it is").constData()) << v.value;
        QTest::newRow(QByteArray(name + ", upper case").constData()) << v.value.toUpper();
        QTest::newRow(QByteArray(name + ", JSON-escaped").constData())
            << QByteArray(v.value).replace("/", "\\/").replace("\\", "\\\\");
        QTest::newRow(QByteArray(name + ", JSON's \\u escapes").constData()) << json_units(v.value);
        QTest::newRow(QByteArray(name + ", percent-encoded").constData()) << percent(v.value, true);
        QTest::newRow(QByteArray(name + ", percent-encoded in lower case").constData()) << percent(v.value, false);
        QTest::newRow(QByteArray(name + ", half percent-encoded").constData())
            << QUrl::toPercentEncoding(QString::fromUtf8(v.value), "/?&");
        QTest::newRow(QByteArray(name + ", base64").constData()) << v.value.toBase64();
        QTest::newRow(QByteArray(name + ", base64 for addresses").constData())
            << v.value.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QTest::newRow(QByteArray(name + ", HTML character references").constData()) << html_references(v.value);
    }
    QTest::newRow("the nickname in GBK") << gbk(kNickname);
    QTest::newRow("the nickname in GBK, percent-encoded") << percent(gbk(kNickname), false);
    QTest::newRow("the nickname in a JSON string") << QByteArray("{\"nick\":\"\\u5f20\\u4e09\",\"id\":2206001}");
}

void TestKeptAnswers::everyFormLeftOut()
{
    QFETCH(QByteArray, body);
    const QByteArray text = keptanswers::copy_text(answer("<p>" + body + "</p>"), QStringLiteral("x"));
    QCOMPARE(leaks(text), QStringList());
    QVERIFY2(text.contains("<p><已去掉></p>") || text.contains("<已去掉>"), text.constData());
}

void TestKeptAnswers::linesScrubbedWhole_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QByteArray>("what");
    QTest::newRow("the path before a query") << "url"
                                             << "https://try.taobao.com/s;jsessionid=" + kToken + "?x=1";
    QTest::newRow("a query value holding & and ?") << "url"
                                                   << "https://try.taobao.com/a?q=" + kOdd + "&p=1";
    QTest::newRow("a redirect's query starting with it") << "hop"
                                                         << "https://try.taobao.com/b?" + kOdd;
    QTest::newRow("a parameter's name") << "hop"
                                        << "https://try.taobao.com/b?" + kToken + "=1";
    QTest::newRow("the nickname in an address") << "url"
                                                << "https://try.taobao.com/u/" + percent(kNickname, true);
    QTest::newRow("a header field's name") << "header"
                                           << "X-Session-" + kToken + ": 1";
    QTest::newRow("a header field's value, JSON-escaped") << "header"
                                                          << "X-Echo: " + QByteArray(kOdd).replace("/", "\\/");
    QTest::newRow("the member's id in a header") << "header"
                                                 << "X-User: " + kMember;
    QTest::newRow("a form's field") << "form" << kOdd;
}

void TestKeptAnswers::linesScrubbedWhole()
{
    QFETCH(QString, where);
    QFETCH(QByteArray, what);
    net::Response r = answer("{}");
    if (where == QLatin1String("url"))
        r.url = QUrl::fromEncoded(what);
    else if (where == QLatin1String("hop"))
        r.hops << QUrl::fromEncoded(what);
    else if (where == QLatin1String("header"))
        r.headers << qMakePair(what.left(what.indexOf(':')), what.mid(what.indexOf(':') + 2));
    else
        r.form << qMakePair(QStringLiteral("echo"), QString::fromUtf8(what));
    const QByteArray text = keptanswers::copy_text(r, QStringLiteral("x"));
    QCOMPARE(leaks(text), QStringList());
    QVERIFY(text.contains("<已去掉>"));
    QVERIFY2(text.contains("\n回应：HTTP 200\n"), text.constData()); // the copy's own lines stay
}

void TestKeptAnswers::largeBodyCut()
{
    const QByteArray body(3 * 1024 * 1024, 'a');
    const QByteArray text = keptanswers::copy_text(answer(body), QStringLiteral("x"));
    QVERIFY(text.size() <= keptanswers::kMaxFileBytes);
    QVERIFY(text.size() > keptanswers::kMaxFileBytes - 1024);
    QVERIFY2(text.contains("回应内容（3145728 字节，只保存了前 "), text.left(2000).constData());
}

void TestKeptAnswers::keptOwnerOnly()
{
    // A folder someone made readable by all becomes owner-only.
    QVERIFY(QDir().mkdir(keptanswers::kFolder));
    QVERIFY(QFile::setPermissions(keptanswers::kFolder, QFileDevice::Permissions(0x7755)));
    const keptanswers::Kept kept = keptanswers::keep(answer("?"), QStringLiteral("x"));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    QVERIFY2(kept.path.startsWith(QStringLiteral("answers/")) && kept.path.endsWith(QStringLiteral("-call.txt")),
             qPrintable(kept.path));
    QCOMPARE(QFileInfo(kept.path).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(kept.path).permissions() & QFileDevice::ReadOwner, QFileDevice::ReadOwner);
    QCOMPARE(QFileInfo(keptanswers::kFolder).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(keptanswers::note(kept), QStringLiteral("（回应已保存到 %1，报告问题时请附上）").arg(kept.path));
}

void TestKeptAnswers::newestKept()
{
    QVERIFY(QDir().mkdir(keptanswers::kFolder));
    scratch->write(QStringLiteral("answers/my notes.txt"), "the user's own file");
    QStringList paths;
    for (int i = 0; i < keptanswers::kMaxKept + 5; ++i) {
        const keptanswers::Kept kept = keptanswers::keep(answer(QByteArray::number(i)), QStringLiteral("x"));
        QVERIFY2(!kept.path.isEmpty(), qPrintable(kept.error));
        paths << kept.path;
        QTest::qWait(2); // names begin with the time in milliseconds
    }
    QStringList left = QDir(keptanswers::kFolder).entryList(QDir::Files, QDir::Name);
    QVERIFY(left.removeOne(QStringLiteral("my notes.txt")));
    QCOMPARE(left.size(), keptanswers::kMaxKept);
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(QFileInfo::exists(paths.at(i)), i >= 5);
}

void TestKeptAnswers::folderInTheWay()
{
    scratch->write(keptanswers::kFolder, "a file where the folder belongs");
    const keptanswers::Kept kept = keptanswers::keep(answer("?"), QStringLiteral("x"));
    QVERIFY(kept.path.isEmpty());
    QCOMPARE(keptanswers::note(kept), QStringLiteral("（回应未能保存：“answers”不是文件夹）"));
    QCOMPARE(scratch->read(keptanswers::kFolder), QByteArray("a file where the folder belongs"));
}

void TestKeptAnswers::folderALink()
{
    // A link named "answers" would have the copies written, the folder made
    // owner-only and its files pruned wherever it points.
    QTemporaryDir elsewhere;
    scratch->write(QStringLiteral("target-note"), "");
    QVERIFY(QFile::link(elsewhere.path(), keptanswers::kFolder));
    QFile mine(elsewhere.filePath(QStringLiteral("20200101-000000-000-1-1-call.txt")));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.close();
    const QFileDevice::Permissions before = QFileInfo(elsewhere.path()).permissions();
    const keptanswers::Kept kept = keptanswers::keep(answer("?"), QStringLiteral("x"));
    QVERIFY(kept.path.isEmpty());
    QCOMPARE(keptanswers::note(kept),
             QStringLiteral("（回应未能保存：“answers”是一个符号链接，不会写入它指向的地方，请把它换成文件夹）"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{QFileInfo(mine).fileName()});
    QCOMPARE(QFileInfo(elsewhere.path()).permissions(), before);
}

QTEST_GUILESS_MAIN(TestKeptAnswers)
#include "tst_keptanswers.moc"
