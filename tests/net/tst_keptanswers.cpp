// Copies of answers the program could not read: what a copy holds, the
// secrets it never holds, its size, its folder and how many are kept.

#include "net/httpclient.h"
#include "net/keptanswers.h"
#include "testsupport.h"

#include <QtTest>

#include <memory>

namespace {

const QByteArray kSession = "cookie2=1f2e3d4c5b6a79881f2e3d4c5b6a7988; _tb_token_=e3a1f0b2c4d6; "
                            "_m_h5_tk=0123456789abcdef0123456789abcdef_1700000000000; lang=zh; t=x";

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
    void largeBodyCut();
    void keptOwnerOnly();
    void newestKept();
    void folderInTheWay();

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

QTEST_GUILESS_MAIN(TestKeptAnswers)
#include "tst_keptanswers.moc"
