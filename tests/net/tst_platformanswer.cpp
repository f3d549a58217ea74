#include "net/httpclient.h"
#include "platform.h"
#include "platformanswer.h"
#include "result.h"
#include "testsupport.h"

#include <QtTest>

#include <memory>

using platformanswer::Kind;
using platformanswer::Site;

// Registration lets Site and Kind serve as QTest data columns and QFETCH targets.
Q_DECLARE_METATYPE(Site)
Q_DECLARE_METATYPE(Kind)

// The failure type, and the one reading of a platform answer that every call
// site goes through: each kind of answer at each site, with its words.
class TestPlatformAnswer : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every data row, not once per function, so each row starts in an
    // empty scratch directory.
    void init() { scratch.reset(new ScratchDir(false)); }
    void cleanup() { scratch.reset(); }

    void failureWords_data();
    void failureWords();
    void resultHoldsOneOfTwo();
    void classification_data();
    void classification();

private:
    // Owned here, replaced by init and dropped by cleanup around every row.
    std::unique_ptr<ScratchDir> scratch;
};

void TestPlatformAnswer::failureWords_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("usual");
    QTest::addColumn<QString>("words");
    // With no advice of its own, the caller's usual advice follows the reason after a full-width
    // comma: "连接超时（20 秒）" + "，" + "请稍后重试".
    QTest::newRow("the caller's usual advice") << "连接超时（20 秒）" << "" << "请稍后重试"
                                              << "连接超时（20 秒），请稍后重试";
    // Advice carried by the Failure replaces the usual advice rather than being added beside it.
    QTest::newRow("its own remedy wins") << "无法通过代理服务器连接" << "请检查代理设置" << "请稍后重试"
                                         << "无法通过代理服务器连接，请检查代理设置";
    // With neither kind of advice, the reason stands alone and no trailing comma is added.
    QTest::newRow("no advice at all") << "回应不是图片" << "" << "" << "回应不是图片";
}

void TestPlatformAnswer::failureWords()
{
    QFETCH(QString, reason);
    QFETCH(QString, advice);
    QFETCH(QString, usual);
    QFETCH(QString, words);
    // with_advice takes the call site's usual advice and yields the finished line.
    QCOMPARE(Failure(reason, advice).with_advice(usual), words);
}

void TestPlatformAnswer::resultHoldsOneOfTwo()
{
    // A plain value converts implicitly into a successful Result.
    const Result<int> value = 7;
    QVERIFY(value.ok());
    QCOMPARE(*value, 7);
    // On a successful result failure_text gives an empty string, not a placeholder.
    QCOMPARE(failure_text(value), QString());
    const Result<int> failed = Failure(QStringLiteral("页面中没有页数"));
    QVERIFY(!failed.ok());
    QCOMPARE(failure_text(failed), QStringLiteral("页面中没有页数"));
    // A default-constructed Done counts as success.
    const Done done;
    QVERIFY(done.ok());
    const Done refused = Failure(QStringLiteral("文件是只读的"), QStringLiteral("请检查该文件"));
    // failure_text joins reason and the failure's own advice with the same comma as with_advice.
    QCOMPARE(failure_text(refused), QStringLiteral("文件是只读的，请检查该文件"));
    // A value read out of a temporary lives on its own.
    QStringList seen;
    // The loop ranges only over what value() returns; if that were a reference into the temporary
    // Result, the list would already be destroyed when the loop reads it.
    for (const QString &s : Result<QStringList>(QStringList{QStringLiteral("a"), QStringLiteral("b")}).value())
        seen << s;
    QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

namespace {

// An answer as the HTTP client hands it over: `status` 0 for no answer at all.
net::Response answer(int status, const QString &text, const QString &redirectedTo = QString())
{
    // For status 0, only error is set and ok keeps its default, which the "no answer" rows rely
    // on.
    net::Response r;
    r.url = QUrl(QStringLiteral("https://try.taobao.com/my/items.htm?page=1"));
    if (status == 0) {
        r.error = QStringLiteral("连接被服务器中断");
        return r;
    }
    r.ok = true;
    r.status = status;
    r.text = text;
    r.body = text.toUtf8();
    r.finalUrl = r.url;
    // A redirect is modelled as one hop, and finalUrl becomes that hop; the verification and login
    // redirect rows depend on it.
    if (!redirectedTo.isEmpty()) {
        r.hops << QUrl(redirectedTo);
        r.finalUrl = r.hops.last();
    }
    return r;
}

// What each site's reader finds in an answer: the page count of a page, a
// logged-in account page, or no picture at all.
Result<int> read(Site site, const net::Response &r)
{
    // The picture reader never succeeds, so every picture row ends either in a kind that
    // platformanswer::read finds first or in this failure.
    if (site == Site::Picture)
        return Failure(QStringLiteral("回应不是图片"));
    // The account reader succeeds only when its marker text is present; row "account page not
    // known" shows its failure reported as LoginPage.
    if (site == Site::AccountPage)
        return r.text.contains(QStringLiteral("已买到的宝贝")) ? Result<int>(1) : Failure(QStringLiteral("未登陆"));
    // Every other site reads a page count only when data-pages appears.
    if (r.text.contains(QStringLiteral("data-pages")))
        return 1;
    return Failure(QStringLiteral("页面中没有页数"));
}

} // namespace

void TestPlatformAnswer::classification_data()
{
    QTest::addColumn<Site>("site");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("redirectedTo");
    QTest::addColumn<bool>("read");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("words"); // the start of what the call site's line says after its context
    // Whether the unreadable answer was written to a file under the scratch directory.
    QTest::addColumn<bool>("kept");

    // A redirect target under this path is what the verification rows expect to be recognised.
    const QString verify = QStringLiteral("https://try.taobao.com/_____tmd_____/punish?x5secdata=1");
    const QString login = QStringLiteral("https://login.taobao.com/member/login.jhtml");
    // clang-format off
    QTest::newRow("a page to read")        << Site::AppliedPage << 200 << "<div data-pages=\"1\">" << "" << true << Kind::Unreadable << "" << false;
    // The same dropped connection gets different advice by site: retry later here, check the
    // network for the account page, none for a picture.
    QTest::newRow("no answer")             << Site::AppliedPage << 0 << "" << "" << false << Kind::NoAnswer << "连接被服务器中断，请稍后重试" << false;
    QTest::newRow("no answer, account")    << Site::AccountPage << 0 << "" << "" << false << Kind::NoAnswer << "连接被服务器中断，请检查网络后重试" << false;
    QTest::newRow("no answer, picture")    << Site::Picture << 0 << "" << "" << false << Kind::NoAnswer << "连接被服务器中断" << false;
    QTest::newRow("server fault")          << Site::Search << 502 << "<h1>Bad Gateway</h1>" << "" << false << Kind::ServerFault << "服务器出错（HTTP 502），请稍后重试" << false;
    // A 500 counts as a server fault even though the body holds the account marker, so the status
    // is judged before the reader's success.
    QTest::newRow("server fault, account") << Site::AccountPage << 500 << "已买到的宝贝" << "" << false << Kind::ServerFault << "服务器出错（HTTP 500），请稍后重试" << false;
    // A whitespace-only account page is Empty, while the empty applied page below reaches the
    // reader and is Unreadable and kept.
    QTest::newRow("empty account page")    << Site::AccountPage << 200 << "  " << "" << false << Kind::Empty << "账号页面没有内容，请稍后重试" << false;
    QTest::newRow("empty applied page")    << Site::AppliedPage << 200 << "" << "" << false << Kind::Unreadable << "页面中没有页数（回应已保存到" << true;
    // When the verification page came by redirect, the message names its URL so the user can open
    // it.
    QTest::newRow("redirected to verify")  << Site::Gateway << 200 << "{}" << verify << false << Kind::Verification << "平台要求验证：请在浏览器中打开 https://try.taobao.com/_____tmd_____/punish?x5secdata=1 完成验证后重试" << false;
    // Found in the body without a redirect, verification gets general wording with no URL.
    QTest::newRow("verify page in place")  << Site::Search << 200 << "<script>location='/punish'</script>" << "" << false << Kind::Verification << "平台要求验证：请在浏览器中打开淘宝网页完成验证后重试" << false;
    // Picture answers are never judged as verification, even when the body contains the same word.
    QTest::newRow("picture never verifies")<< Site::Picture << 200 << "punish" << "" << false << Kind::Unreadable << "回应不是图片" << false;
    QTest::newRow("redirected to login")   << Site::AppliedPage << 200 << "<form>" << login << false << Kind::LoginPage << "账号已失效，请重新登陆" << false;
    QTest::newRow("login answer, search")  << Site::Search << 200 << R"({"success":false,"code":"NOT_LOGIN"})" << "" << false << Kind::LoginPage << "账号已失效，请重新登陆" << false;
    QTest::newRow("account page not known")<< Site::AccountPage << 200 << "<html>欢迎</html>" << "" << false << Kind::LoginPage << "账号已失效，请重新登陆" << false;
    // A search answer the reader rejects says the HTTP status and suggests that cookies expired,
    // and the answer is kept.
    QTest::newRow("changed search answer") << Site::Search << 200 << R"({"model":{}})" << "" << false << Kind::Unreadable << "页面中没有页数（HTTP 200），可能 cookies 已失效，请重新登陆后再试（回应已保存到" << true;
    // An unreadable gateway answer gets general wording instead, and is also kept.
    QTest::newRow("changed gateway answer")<< Site::Gateway << 200 << "<html>" << "" << false << Kind::Unreadable << "平台的回应无法识别，请稍后重试（回应已保存到" << true;
    // clang-format on
}

void TestPlatformAnswer::classification()
{
    QFETCH(Site, site);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, redirectedTo);
    QFETCH(bool, read);
    QFETCH(Kind, kind);
    QFETCH(QString, words);
    QFETCH(bool, kept);

    const net::Response r = answer(status, text, redirectedTo);
    const platformanswer::Read<int> got =
        platformanswer::read<int>(r, site, [site](const net::Response &a) { return ::read(site, a); });
    QCOMPARE(got.ok(), read);
    // A successful read carries no Trouble to inspect.
    if (read)
        return;
    const platformanswer::Trouble &trouble = got.failure();
    QCOMPARE(trouble.kind, kind);
    // Only the start is compared because kept messages go on with a path that changes per run.
    QVERIFY2(trouble.message().startsWith(words), qPrintable(trouble.message()));
    // Only a page the program could not read is kept, and the line says where.
    QCOMPARE(!trouble.keptFile.isEmpty(), kept);
    // The answers folder exists exactly when a file was kept, so non-kept kinds write nothing to
    // disk.
    QCOMPARE(scratch->exists(QStringLiteral("answers")), kept);
    if (kept)
        QVERIFY2(trouble.message().contains(trouble.keptFile), qPrintable(trouble.message()));
    // The message has to fit on one line at the call site.
    QVERIFY(!trouble.message().contains(u'\n'));
}

QTEST_GUILESS_MAIN(TestPlatformAnswer)

#include "tst_platformanswer.moc"
