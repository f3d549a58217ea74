// What the user is told when a run or an account check is over: the report
// (a table of runs and checks and their texts), and the push through Debian's
// real apprise to a receiver on 127.0.0.1, from the core and from the
// command line run as a timer runs it. No URL's token ever stands on a
// process's command line, nor in a message.

#include "apply/applyproduct.h"
#include "notify/push.h"
#include "notify/report.h"
#include "notifysupport.h"
#include "session/accountcheck.h"
#include "settingsfile.h"
#include "testsupport.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>

#include <cerrno>
#include <sys/stat.h>

// Registers RunSummary and notify::Need with Qt's meta-type system; QTest::addColumn and QFETCH
// need this to carry them as row data.
Q_DECLARE_METATYPE(RunSummary)
Q_DECLARE_METATYPE(notify::Need)

namespace {

// The advice line expected after every report whose need is LogIn, from both run and check rows,
// so the two reports must word it the same way.
const QString kLogIn = QStringLiteral("请打开 Quorbel 点“登陆账号”重新登陆（或从浏览器导入登陆），然后再申请");

// Sets only the four counters and leaves every other RunSummary field at its default, so rows that
// need platformStop, verifyAddress or notTried set those afterwards. For example, summary(1, 0, 4)
// means one applied and four whose session was gone.
RunSummary summary(int applied, int refused = 0, int sessionGone = 0, int unfinished = 0)
{
    RunSummary s;
    s.applied = applied;
    s.refused = refused;
    s.sessionGone = sessionGone;
    s.unfinished = unfinished;
    return s;
}

// Set once by initTestCase. Every call to cli passes it with --platform-info, so the command-line
// tests rely on initTestCase having run first.
QString g_infoFile;

// The command-line demo in `folder`, as a timer starts it: no display, no
// desktop session, no locale; `extra` adds to that environment.
Ran cli(const QStringList &args, const QString &folder, const QProcessEnvironment &extra = {})
{
    // The info file and -C folder come before the caller's args. finish waits up to 60000 ms for
    // the demo to end.
    QProcess p;
    p.setProcessEnvironment(timer_environment(extra));
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), folder} + args);
    return finish(p, 60000);
}

// A folder whose PATH finds an `apprise` that does what `script` says.
struct FakeApprise
{
    // Writes a shell script named apprise into the temporary folder and makes it executable by its
    // owner only. A PATH that lists this folder first then finds it ahead of the system's apprise.
    explicit FakeApprise(const QByteArray &script)
    {
        QFile f(dir.filePath(QStringLiteral("apprise")));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + script + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The script is deleted with this folder when the object is destroyed, so the fake apprise
    // lives no longer than the object.
    QTemporaryDir dir;
};

// PATH for this process while it lives.
struct PathFor
{
    // Changes PATH for the whole test process, so any child started meanwhile inherits it. The
    // destructor puts the saved value back, even when a failed QVERIFY leaves the function early.
    explicit PathFor(const QString &path) : old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathFor() { qputenv("PATH", old); }
    QByteArray old;
};

} // namespace

class TestNotify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runReports_data();
    void runReports();
    void checkReports_data();
    void checkReports();
    void whenToTell();
    void pushReachesTheService_data();
    void pushReachesTheService();
    void pushFailures_data();
    void pushFailures();
    void commandLineTells_data();
    void commandLineTells();
    void commandLinePushFailureKeepsStatus_data();
    void commandLinePushFailureKeepsStatus();

private:
    // Holds the info file for the object's life; g_infoFile points inside it.
    QTemporaryDir infoDir;
};

// QTest runs initTestCase before any other slot, so g_infoFile is set before the first demo
// starts.
void TestNotify::initTestCase() { g_infoFile = write_simulator_info(infoDir); }

// Each row gives the end of a run and the title, lines and need the report must produce. A today
// of -1 leaves todaySuccesses unset.
void TestNotify::runReports_data()
{
    QTest::addColumn<RunSummary>("run");
    QTest::addColumn<int>("offers");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<bool>("loggedOut");
    QTest::addColumn<int>("today"); // -1: not known
    QTest::addColumn<notify::Need>("need");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    using notify::Need;
    // %1 is filled with each row's refused count.
    const QString refusedPart = QStringLiteral("被拒 %1 个（今日已达上限或已申请过）");
    const QString tomorrow = QStringLiteral("平台每天最多接受 15 个申请，明天再来");

    // Nothing was refused and the day's total is unknown, so a single line is expected and there
    // is no daily-total line.
    QTest::newRow("all done") << summary(3) << 3 << QString() << false << -1 << Need::Nothing
                              << QStringLiteral("申请完成：成功 3 个")
                              << QStringList{QStringLiteral("本次申请：成功 3 个")};
    // A known day count of 8 adds the daily-total line after the run line.
    QTest::newRow("all done, the day counted")
        << summary(3, 2) << 5 << QString() << false << 8 << Need::Nothing << QStringLiteral("申请完成：成功 3 个")
        << QStringList{QStringLiteral("本次申请：成功 3 个，") + refusedPart.arg(2),
                       QStringLiteral("今天共申请成功 8 个（每天最多 15 个）")};
    // Zero applied with 15 successes today gives its own title and ends with the advice to come
    // back tomorrow.
    QTest::newRow("limit used") << summary(0, 15) << 20 << QString() << false << 15 << Need::Nothing
                                << QStringLiteral("今日申请名额已用完")
                                << QStringList{QStringLiteral("本次申请：成功 0 个，") + refusedPart.arg(15),
                                               QStringLiteral("今天共申请成功 15 个（每天最多 15 个）"), tomorrow};
    // The limit was reached during this run, so the title names both the 4 successes and the
    // used-up limit.
    QTest::newRow("limit used on the way")
        << summary(4, 11) << 15 << QString() << false << 15 << Need::Nothing
        << QStringLiteral("申请完成：成功 4 个，今日名额已用完")
        << QStringList{QStringLiteral("本次申请：成功 4 个，") + refusedPart.arg(11),
                       QStringLiteral("今天共申请成功 15 个（每天最多 15 个）"), tomorrow};
    // The tomorrow line comes even when the day's total is unknown, but the daily-total line does
    // not.
    QTest::newRow("all refused, the day not known")
        << summary(0, 2) << 2 << QString() << false << -1 << Need::Nothing
        << QStringLiteral("申请被拒：今日名额已用完或都已申请过")
        << QStringList{QStringLiteral("本次申请：成功 0 个，") + refusedPart.arg(2), tomorrow};
    // Four items lost to an expired session make the need LogIn and add kLogIn, even though one
    // item succeeded.
    QTest::newRow("expired login") << summary(1, 0, 4) << 5 << QString() << false << -1 << Need::LogIn
                                   << QStringLiteral("淘宝登陆已失效，请重新登陆")
                                   << QStringList{QStringLiteral("本次申请：成功 1 个，登陆失效 4 个"), kLogIn};
    RunSummary verify = summary(2);
    // The leading newline is part of the stop text as given. The expected lines show that the
    // report builds its own wording from the other fields.
    verify.platformStop = QStringLiteral("\n申请已停止：平台要求验证或暂停，本次还有 3 个商品未申请");
    // The query carries the SECRET marker. The expected line cuts the address after its path and
    // adds an ellipsis, so the token never reaches the report.
    verify.verifyAddress =
        QStringLiteral("https://h5api.m.quorbel.test/_____tmd_____/punish?x5secdata=SECRETTOKEN&x5step=1#f");
    verify.notTried = 3;
    QTest::newRow("verification stop")
        << verify << 5 << QString() << false << 2 << Need::Verify << QStringLiteral("平台要求验证，申请已停止")
        << QStringList{QStringLiteral("本次申请：成功 2 个，未申请 3 个"),
                       QStringLiteral("今天共申请成功 2 个（每天最多 15 个）"),
                       QStringLiteral("请在浏览器中打开验证页面 https://h5api.m.quorbel.test/_____tmd_____/punish… "
                                      "完成验证（完整地址见日志），然后再申请")};
    RunSummary page = verify;
    // An address that is not a URL makes the advice point to the platform's site instead of a
    // link. The title is the same as in the verification-stop row.
    page.verifyAddress = QStringLiteral("淘宝网页"); // the verification page came instead of an answer
    QTest::newRow("verification page") << page << 5 << QString() << false << -1 << Need::Verify
                                       << QStringLiteral("平台要求验证，申请已停止")
                                       << QStringList{
                                              QStringLiteral("本次申请：成功 2 个，未申请 3 个"),
                                              QStringLiteral("请在浏览器中打开淘宝，按提示完成验证，然后再申请")};
    RunSummary pause = verify;
    // With no address at all, the stop counts as a request to pause, which changes both the title
    // and the advice.
    pause.verifyAddress.clear();
    QTest::newRow("asked to pause") << pause << 5 << QString() << false << -1 << Need::Verify
                                    << QStringLiteral("平台要求暂停，申请已停止")
                                    << QStringList{QStringLiteral("本次申请：成功 2 个，未申请 3 个"),
                                                   QStringLiteral(
                                                       "请过一段时间再申请，或先在浏览器中打开淘宝看看是否需要验证")};
    // Two unfinished items make the need Retry, and the lines send the user to the run's log.
    QTest::newRow("no answer") << summary(1, 0, 0, 2) << 3 << QString() << false << -1 << Need::Retry
                               << QStringLiteral("有 2 个申请未完成")
                               << QStringList{QStringLiteral("本次申请：成功 1 个，未完成 2 个"),
                                              QStringLiteral("原因见本次运行的日志，请稍后再申请")};
    // With zero offers there is no run-count line. The first line explains that the chosen
    // category had nothing left to apply for.
    QTest::newRow("nothing to apply for")
        << summary(0) << 0 << QString() << false << 4 << Need::Nothing << QStringLiteral("没有可申请的试用商品")
        << QStringList{QStringLiteral("所选分类中没有还未申请过的商品（或都被关键词筛掉了）"),
                       QStringLiteral("今天共申请成功 4 个（每天最多 15 个）")};
    const QString noToken = QStringLiteral("申请已停止：cookie.txt 中没有 _m_h5_tk，请重新登陆");
    // A non-empty stopped text with loggedOut set puts that text first and asks the user to log in
    // again.
    QTest::newRow("cookie.txt cannot be used")
        << summary(0) << 3 << noToken << true << -1 << Need::LogIn << QStringLiteral("淘宝登陆已失效，申请没有进行")
        << QStringList{noToken, kLogIn};
    const QString timeout = QStringLiteral("获取商品列表失败（cateId2=6，第 1 页）：连接超时（20 秒），请稍后重试");
    // A stop without loggedOut counts as a retry, and only the general advice to try again
    // follows.
    QTest::newRow("the fetch got no answer")
        << summary(0) << 0 << timeout << false << -1 << Need::Retry << QStringLiteral("申请没有进行")
        << QStringList{timeout, QStringLiteral("请稍后再申请")};
}

void TestNotify::runReports()
{
    QFETCH(RunSummary, run);
    QFETCH(int, offers);
    QFETCH(QString, stopped);
    QFETCH(bool, loggedOut);
    QFETCH(int, today);
    QFETCH(notify::Need, need);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    notify::RunEnd end;
    end.summary = run;
    end.offers = offers;
    end.stopped = stopped;
    end.loggedOut = loggedOut;
    // A negative value leaves todaySuccesses untouched, so the report treats the day's count as
    // unknown.
    if (today >= 0)
        end.todaySuccesses = today;
    notify::Report r = notify::run_report(end);
    QCOMPARE(r.title, title);
    QCOMPARE(r.lines, lines);
    QCOMPARE(r.need, need);
    // Checked for every row: the verification rows carry SECRET in their address, and it must not
    // appear in the body.
    QVERIFY(!r.body().contains(QStringLiteral("SECRET")));
    // The title may be at most 24 QString units long; if it is longer, the failure message shows
    // it.
    QVERIFY2(r.title.size() <= 24, qPrintable(r.title));

    // The account folder closes the lines, the home folder written "~".
    end.folder = QDir::home().filePath(QStringLiteral("账号 A"));
    r = notify::run_report(end);
    QCOMPARE(r.lines, lines + QStringList{QStringLiteral("账号文件夹：~/账号 A")});
}

void TestNotify::checkReports_data()
{
    // Stored as an int so that -1 can stand for the no-cookie.txt case, which is mapped to
    // NoSession below.
    QTest::addColumn<int>("verdict"); // accountcheck::Verdict; -1: no cookie.txt
    QTest::addColumn<QString>("reason");
    QTest::addColumn<notify::Need>("need");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    using accountcheck::Verdict;
    using notify::Need;
    QTest::newRow("logged in") << int(Verdict::LoggedIn) << QString() << Need::Nothing
                               << QStringLiteral("淘宝登陆状态正常")
                               << QStringList{QStringLiteral("保存的登陆仍然有效")};
    QTest::newRow("expired") << int(Verdict::Expired) << QString() << Need::LogIn
                             << QStringLiteral("淘宝登陆已失效，请重新登陆")
                             << QStringList{QStringLiteral("保存的登陆（cookie.txt）已失效，自动申请无法进行"), kLogIn};
    QTest::newRow("no cookie.txt") << -1 << QString() << Need::LogIn << QStringLiteral("没有保存的淘宝登陆")
                                   << QStringList{QStringLiteral("文件夹中没有 cookie.txt，自动申请无法进行"), kLogIn};
    const QString broken = QStringLiteral("读取 cookie.txt 失败：第 1 行第 15 列格式错误，请重新登陆");
    QTest::newRow("cookie.txt unreadable") << int(Verdict::BadCookieFile) << broken << Need::LogIn
                                           << QStringLiteral("cookie.txt 无法读取") << QStringList{broken, kLogIn};
    QTest::newRow("verification")
        << int(Verdict::Verify)
        << QStringLiteral(
               "平台要求验证：请在浏览器中打开 https://login.quorbel.test/punish?x5secdata=SECRET 完成验证后重试")
        << Need::Verify << QStringLiteral("平台要求验证")
        << QStringList{QStringLiteral("请在浏览器中打开验证页面 https://login.quorbel.test/punish… "
                                      "完成验证（完整地址见日志），然后再检测或申请")};
    const QString down = QStringLiteral("服务器出错（HTTP 502），请稍后重试");
    QTest::newRow("unreachable") << int(Verdict::Unreachable) << down << Need::Retry
                                 << QStringLiteral("检测登陆状态失败") << QStringList{down};
}

void TestNotify::checkReports()
{
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    QFETCH(notify::Need, need);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    accountcheck::Check result;
    // Any negative value becomes NoSession; other values are cast straight to Verdict.
    result.verdict = verdict < 0 ? accountcheck::Verdict::NoSession : accountcheck::Verdict(verdict);
    result.reason = reason;
    // The match stops at whitespace or Chinese comma, full stop or semicolon, so it takes the
    // whole URL from the reason text. Rows without a URL give an empty verifyAddress.
    static const QRegularExpression address(QStringLiteral("https://[^\\s，。；]+"));
    result.verifyAddress = address.match(reason).captured(0); // as the check reads it from the page
    // The folder is empty, so no folder line is added and lines must match exactly.
    const notify::Report r = notify::check_report(result, QString());
    QCOMPARE(r.title, title);
    QCOMPARE(r.lines, lines);
    QCOMPARE(r.need, need);
    QVERIFY(!r.body().contains(QStringLiteral("SECRET")));
}

void TestNotify::whenToTell()
{
    // A default Report has need Nothing, as the last check shows. With default settings every
    // report is worth telling; with onlyWhenNeeded set, only one that needs something is.
    notify::Report done;
    notify::Report login;
    login.need = notify::Need::LogIn;
    NotifySettings always;
    NotifySettings needed;
    needed.onlyWhenNeeded = true;
    QVERIFY(notify::worth_telling(done, always));
    QVERIFY(notify::worth_telling(login, always));
    QVERIFY(!notify::worth_telling(done, needed));
    QVERIFY(notify::worth_telling(login, needed));
}

void TestNotify::pushReachesTheService_data()
{
    // %1 is filled with the receiver's port at push time. The path or topic carries the SECRET
    // marker that must never show on a command line.
    QTest::addColumn<QString>("url"); // %1: the receiver's port
    QTest::newRow("json") << QStringLiteral("json://127.0.0.1:%1/hook/SECRETjsontoken");
    QTest::newRow("ntfy") << QStringLiteral("ntfy://127.0.0.1:%1/SECRETntfytopic");
}

void TestNotify::pushReachesTheService()
{
    QFETCH(QString, url);
    // The service takes a second to answer: time enough to look at every
    // process while apprise is running.
    PushReceiver receiver(200, 1.0);
    QVERIFY(receiver.port() > 0);
    QTemporaryDir runtime;
    // Points the push's runtime folder at an empty temporary folder, so the loop below can inspect
    // the URL files and the end can check that nothing is left. The guard unsets it on every exit.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });

    notify::RunEnd end;
    end.summary = summary(2, 1);
    end.offers = 3;
    const notify::Report report = notify::run_report(end);
    bool ok = false;
    QString line;
    // The answer's context lives in this frame, as its variables do: should
    // the test fail early, the answer still on its way is dropped with it.
    QObject answered;
    // The receiver's real port goes into the URL here. The report is the one built above, and the
    // receiver later gets its title and body.
    notify::PushWorker worker({url.arg(receiver.port())}, report);
    // Captures ok and line by reference. Because the context object is the local answered, the
    // connection is dropped when the frame unwinds.
    connect(&worker, &notify::PushWorker::pushed, &answered, [&](bool done, const QString &text) {
        ok = done;
        line = text;
    });
    worker.start();
    // Waits for the thread on every exit, including a failed QVERIFY inside the loop, so the
    // worker is never destroyed while running.
    const auto finished = qScopeGuard([&] { worker.wait(); });
    bool sawApprise = false;
    QStringList urlFiles;
    // Polls about every 20 ms until the push ends. Each pass reads every process's command line
    // and the runtime folder.
    while (!worker.isFinished()) {
        for (const QString &command : all_command_lines()) {
            QVERIFY2(!command.contains(QStringLiteral("SECRET")), qPrintable(command));
            // Counts only an apprise run that has --config, meaning the URLs reached apprise
            // through a file rather than as arguments.
            sawApprise = sawApprise ||
                         (command.contains(QStringLiteral("apprise")) && command.contains(QStringLiteral("--config")));
        }
        // The URLs' file: owner-only, in a folder only its owner may enter.
        for (const QFileInfo &folder : QDir(runtime.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Each may be removed, the push done, between the listing and the look.
            struct stat st
            {
            };
            // A failed stat is accepted only when the entry has vanished (ENOENT); any other error
            // fails the test.
            if (::stat(QFile::encodeName(folder.filePath()).constData(), &st) != 0) {
                QCOMPARE(errno, ENOENT);
                continue;
            }
            // Only the permission bits are compared: the folder must be 0700 and each file in it
            // 0600.
            QCOMPARE(int(st.st_mode & 0777), 0700);
            for (const QFileInfo &file : QDir(folder.filePath()).entryInfoList(QDir::Files)) {
                struct stat st
                {
                };
                if (::stat(QFile::encodeName(file.filePath()).constData(), &st) != 0) {
                    QCOMPARE(errno, ENOENT);
                    continue;
                }
                QCOMPARE(int(st.st_mode & 0777), 0600);
                urlFiles << file.fileName();
            }
        }
        // qWait also runs the event loop, so a queued pushed signal can be delivered while
        // polling.
        QTest::qWait(20);
    }
    QVERIFY(worker.wait(5000));
    // The signal crosses threads and may still be queued after the thread ends, so QTRY retries
    // until line is set.
    QTRY_VERIFY(!line.isEmpty()); // the signal, delivered
    QVERIFY2(sawApprise, "apprise was never seen running");
    QVERIFY(!urlFiles.isEmpty());
    QVERIFY2(ok, qPrintable(line));
    // The success text names the masked form of the URL template, which leaves out the token.
    QCOMPARE(line, QStringLiteral("通知已推送到 %1").arg(notify::masked_url(url)));
    QVERIFY(!line.contains(QStringLiteral("SECRET")));
    // Nothing left behind.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // QTRY waits until the receiver has recorded exactly one request. Its JSON title and message
    // must equal the report's title and body().
    QTRY_COMPARE(receiver.requests().size(), 1);
    const QJsonObject sent = receiver.body(0);
    QCOMPARE(sent.value(QStringLiteral("title")).toString(), report.title);
    QCOMPARE(sent.value(QStringLiteral("message")).toString(), report.body());
}

void TestNotify::pushFailures_data()
{
    // how picks the failure. limit is the time allowed in milliseconds, and line is the expected
    // failure text with empty advice.
    QTest::addColumn<int>("how"); // 0 apprise missing, 1 the service refuses, 2 apprise hangs
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("line");
    const QString where = QStringLiteral("推送通知（json://…）");
    // The missing case uses a 2000 ms limit. The failure must come from not finding apprise, not
    // from running out of time.
    QTest::newRow("apprise missing") << 0 << 2000
                                     << where + QStringLiteral("失败：找不到 apprise 程序，请安装 Debian 的 apprise "
                                                               "软件包（sudo apt install apprise）");
    // The refusing case gets the full push time limit, so the failure comes from apprise's exit
    // code 1.
    QTest::newRow("the service refuses")
        << 1 << notify::kPushTimeLimitMs
        << where + QStringLiteral("失败：apprise 没有全部送达（退出码 1），请检查“通知设置”中的地址和网络");
    // With a 2000 ms limit, the message states the limit as 2 seconds.
    QTest::newRow("apprise hangs") << 2 << 2000
                                   << where + QStringLiteral(
                                                  "失败：apprise 2 秒内没有送完，请检查“通知设置”中的地址和网络");
}

void TestNotify::pushFailures()
{
    QFETCH(int, how);
    QFETCH(int, limit);
    QFETCH(QString, line);
    // Only the refusing row gets status 500; the others get 200, so their failure comes from
    // apprise itself.
    PushReceiver receiver(how == 1 ? 500 : 200);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
    QTemporaryDir empty;
    // Created in every row but placed on PATH only when how is 2. It sleeps 60 s, far longer than
    // the 2000 ms limit.
    FakeApprise hanging("exec sleep 60");
    // When set, the PathFor object restores PATH as the function returns. Row 1 keeps the real
    // PATH and so the system's apprise.
    std::unique_ptr<PathFor> path;
    if (how == 0)
        path.reset(new PathFor(empty.path()));
    if (how == 2)
        path.reset(new PathFor(hanging.dir.path() + QStringLiteral(":/usr/bin:/bin")));

    notify::Report report;
    report.title = QStringLiteral("标题");
    report.lines = QStringList{QStringLiteral("正文")};
    QElapsedTimer clock;
    clock.start();
    // push runs synchronously here and returns a Done that tests false on failure.
    const Done done = notify::push({QStringLiteral("json://127.0.0.1:%1/SECRET").arg(receiver.port())}, report, limit);
    QVERIFY(!done);
    // Passing an empty advice string gives exactly the failure text compared with line.
    QCOMPARE(done.failure().with_advice(QString()), line);
    // The push must end within timing_margin(limit) plus 3000 ms, so a hang is cut off by the
    // limit and does not last the script's 60 s.
    QVERIFY(clock.elapsed() < timing_margin(limit) + 3000);
    // The runtime folder must be empty even after a failed push.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // No process still running may name the fake folder once push has returned.
    for (const QString &command : all_command_lines())
        QVERIFY2(!command.contains(hanging.dir.path()), "the hanging apprise was left running");
}

void TestNotify::commandLineTells_data()
{
    // Where the URL comes from: config.ini's [notify] with --notify, the
    // option, or the variable a timer sets. None reaches a command line.
    QTest::addColumn<int>("source"); // 0 config.ini, 1 --notify-url, 2 QUORBEL_NOTIFY_URLS
    // onlyWhenNeeded goes into config.ini. expired makes the platform report an expired session.
    // An empty title means no push may arrive.
    QTest::addColumn<bool>("onlyWhenNeeded");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("title"); // empty: no push
    QTest::newRow("config.ini, a good run") << 0 << false << false << QStringLiteral("申请完成：成功 2 个");
    // A good run with only-when-needed set is not worth telling, so the receiver must stay empty.
    QTest::newRow("config.ini, a good run, only when needed") << 0 << true << false << QString();
    QTest::newRow("config.ini, expired, only when needed")
        << 0 << true << true << QStringLiteral("淘宝登陆已失效，请重新登陆");
    QTest::newRow("--notify-url") << 1 << false << false << QStringLiteral("申请完成：成功 2 个");
    QTest::newRow("the timer's variable") << 2 << false << false << QStringLiteral("申请完成：成功 2 个");
}

void TestNotify::commandLineTells()
{
    QFETCH(int, source);
    QFETCH(bool, onlyWhenNeeded);
    QFETCH(bool, expired);
    QFETCH(QString, title);
    Simulator &sim = the_simulator();
    ScratchDir folder(false);
    two_offers();
    write_cookie_file(sim.new_session());
    // Makes the try call answer with an expired-session ret, so the expected first line counts 2
    // items lost to the session and the demo exits 1.
    if (expired)
        sim.fault(QStringLiteral("/h5/mtop.tmall.try.uni/1.0/"), QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期")}});
    PushReceiver receiver(200, 1.0);
    const QString url = QStringLiteral("json://127.0.0.1:%1/hook/SECRETcli").arg(receiver.port());
    Settings settings;
    settings.notify.onlyWhenNeeded = onlyWhenNeeded;
    // Only source 0 writes the URL into config.ini. The file is still written for the other
    // sources because it carries onlyWhenNeeded.
    if (source == 0)
        settings.notify.urls = QStringList{url};
    QString error;
    QVERIFY2(settingsfile::write(folder.file(QStringLiteral("config.ini")), settings, &error), qPrintable(error));

    QStringList args{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6")};
    QProcessEnvironment env;
    if (source == 0)
        args << QStringLiteral("--notify");
    else if (source == 1)
        args << QStringLiteral("--notify-url") << url;
    else
        env.insert(QString::fromLatin1(notify::kUrlsVariable), url);

    // Run in the background, every command line watched while it runs.
    QProcess p;
    p.setProcessEnvironment(timer_environment(env));
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), folder.path()} + args);
    QVERIFY(p.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    bool sawApprise = false;
    // Polls about every 20 ms for up to 60 s, reading every command line while the demo and its
    // apprise run.
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        // With --notify-url the user put it on the program's own command line; nowhere else.
        for (const QString &command : all_command_lines()) {
            // The demo's own command line is exempt only for source 1, where the user passed the
            // URL there; every other process is checked for SECRET.
            if (source != 1 || !command.startsWith(QStringLiteral(QUORBEL_CLI_DEMO)))
                QVERIFY2(!command.contains(QStringLiteral("SECRET")), qPrintable(command));
            // The run counts only if it reached the system's apprise through python3.
            sawApprise = sawApprise || command.startsWith(QStringLiteral("/usr/bin/python3 /usr/bin/apprise"));
        }
        p.waitForFinished(20);
    }
    QCOMPARE(p.state(), QProcess::NotRunning);
    Ran ran;
    // A crash is recorded as -1, so the exit comparison below fails.
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    // An expired session makes the demo exit 1; a good run exits 0.
    QUORBEL_COMPARE_EXIT(ran, expired ? 1 : 0);
    QVERIFY2(!ran.out.contains(QStringLiteral("SECRET")) && !ran.err.contains(QStringLiteral("SECRET")),
             qPrintable(ran.err));
    // The desktop is told only where --notify asks; without a session bus that is one line.
    const QStringList errLines = ran.err.split(u'\n', Qt::SkipEmptyParts);
    const QString noDesktop = QStringLiteral("没有桌面会话（D-Bus 会话总线），未显示桌面通知");
    // The no-desktop line is expected once only for source 0 and only when a push happens.
    QCOMPARE(errLines.count(noDesktop), source == 0 && !title.isEmpty() ? 1 : 0);
    if (title.isEmpty()) {
        // Waits 200 ms so that a stray request has time to arrive before asserting that there are
        // none.
        QTest::qWait(200);
        QCOMPARE(receiver.requests().size(), 0);
        return;
    }
    QVERIFY2(sawApprise, "apprise was never seen running");
    // Compared at once, without QTRY, so the request must already be recorded by the time the demo
    // has exited.
    QCOMPARE(receiver.requests().size(), 1);
    const QJsonObject sent = receiver.body(0);
    QCOMPARE(sent.value(QStringLiteral("title")).toString(), title);
    const QStringList lines = sent.value(QStringLiteral("message")).toString().split(u'\n');
    QCOMPARE(lines.constFirst(),
             expired ? QStringLiteral("本次申请：成功 0 个，登陆失效 2 个") : QStringLiteral("本次申请：成功 2 个"));
    // The folder line holds the canonical path as written, since the scratch folder may lie
    // outside the home directory.
    QCOMPARE(lines.constLast(), QStringLiteral("账号文件夹：%1").arg(QDir(folder.path()).canonicalPath()));
}

void TestNotify::commandLinePushFailureKeepsStatus_data()
{
    // Both rows expect the push to fail, either because apprise is not found or because the
    // receiver answers 500.
    QTest::addColumn<bool>("missing"); // apprise missing; else the service refuses
    QTest::addColumn<QString>("line");
    QTest::newRow("apprise missing") << true
                                     << QStringLiteral(
                                            "推送通知（json://…）失败：找不到 apprise 程序，请安装 Debian 的 "
                                            "apprise 软件包（sudo apt install apprise）");
    QTest::newRow("the service refuses")
        << false
        << QStringLiteral("推送通知（json://…）失败：apprise 没有全部送达（退出码 1），请检查“通知设置”中的地址和网络");
}

void TestNotify::commandLinePushFailureKeepsStatus()
{
    QFETCH(bool, missing);
    QFETCH(QString, line);
    Simulator &sim = the_simulator();
    // Reset first, since commandLineTells sets a fault on the same shared simulator.
    sim.reset();
    ScratchDir folder(false);
    write_cookie_file(sim.new_session());
    // Status 500 in both rows; in the missing row apprise never runs, so the receiver is not
    // reached.
    PushReceiver receiver(500);
    QTemporaryDir empty;
    QProcessEnvironment env;
    // Only the missing row gets a PATH holding nothing but an empty folder.
    if (missing)
        env.insert(QStringLiteral("PATH"), empty.path());
    const QStringList check{QStringLiteral("check"), QStringLiteral("--notify-url"),
                            QStringLiteral("json://127.0.0.1:%1/SECRET").arg(receiver.port())};
    const Ran ran = cli(check, folder.path(), env);
    // The failed push changes neither the exit code nor standard output. Its only trace is the
    // single line on standard error.
    QUORBEL_COMPARE_EXIT(ran, 0);
    QCOMPARE(ran.out, QStringLiteral("正常登陆状态!\n"));
    QCOMPARE(ran.err, line + u'\n');
}

// The macro supplies main for TestNotify; the generated moc file must be included after the class,
// as it is here.
QUORBEL_SIMULATOR_TEST_MAIN(TestNotify, false)
#include "tst_notify.moc"
