// Logging in inside the embedded browser, saving the session to cookie.txt and
// checking it, end to end against the platform simulator.

#include "platform.h"
#include "qtcompat.h"
#include "qtcompat_browser.h"
#include "session/cookiefile.h"
#include "session/window/loginwindow.h"
#include "session/window/mywebengineview.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QAccessible>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>

#include <QNetworkCookie>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<LoginWindow *> login_windows()
{
    QList<LoginWindow *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *login = qobject_cast<LoginWindow *>(w))
            found << login;
    }
    return found;
}

// Creates the spy before calling load() so a quick finish is not missed, and returns true only if
// loadFinished arrives within 20 seconds with its ok argument set to true.
bool load(MyWebEngineView *view, const QString &url)
{
    QSignalSpy done(view, &QWebEngineView::loadFinished);
    view->load(QUrl(url));
    return done.wait(20000) && done.first().first().toBool();
}

// Whether `script` is true in the page of `view`.
bool page_says(MyWebEngineView *view, const QString &script)
{
    // -1 means no reply yet, because runJavaScript answers later through the callback; qWaitFor
    // runs the event loop until the callback stores 0 or 1, and a page silent for 5 seconds counts
    // as false.
    int answer = -1;
    view->page()->runJavaScript(script, [&](const QVariant &v) { answer = v.toBool() ? 1 : 0; });
    return QTest::qWaitFor([&] { return answer >= 0; }, 5000) && answer == 1;
}

// Fills in the simulator's login form in `view` and waits for the session's cookies.
bool log_in(MyWebEngineView *view, const QString &user)
{
    // Polls until the username field exists, because the first page may still be loading or
    // redirecting; each poll is a full page_says round trip.
    if (!QTest::qWaitFor([&] { return page_says(view, QStringLiteral("!!document.getElementById('username')")); },
                         20000))
        return false;
    // The spy is set up before the script runs so the navigation that submit() starts is not
    // missed.
    QSignalSpy next(view, &QWebEngineView::loadFinished);
    view->page()->runJavaScript(QStringLiteral("document.getElementById('username').value = '%1';"
                                               "document.querySelector('form').submit();")
                                    .arg(user));
    if (!next.wait(20000))
        return false;
    // Success means the view's own cookie record holds _m_h5_tk, not only that the next page
    // loaded, because the session cookies reach the view through the cookie store after the load.
    return QTest::qWaitFor([&] { return view->cookies.contains(QStringLiteral("_m_h5_tk")); }, 20000);
}

// The last request for the account page; the browser's own requests (a
// favicon) may come after it.
QJsonObject last_account_check()
{
    // Keeps overwriting check on every match, so the last matching request wins; returns an empty
    // object when the account page was never asked for.
    QJsonObject check;
    for (const QJsonValue &r : the_simulator().requests()) {
        if (r.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/my_taobao.htm"))
            check = r.toObject();
    }
    return check;
}

// Cookie names in the map's own iteration order, so tests can compare them with the order in which
// cookies were sent.
QStringList names(const CookieMap &map)
{
    QStringList out;
    for (const CookieMap::Entry &e : map)
        out << e.first;
    return out;
}

// The browser probe's lines (see browser_probe.cpp), run in `home` as its HOME.
QStringList run_browser_probe(const QString &home, const QString &workDir, bool trustSimulator)
{
    // The probe runs as its own process so its browser profile and cache are created under the
    // given home rather than under the test's.
    QProcess probe;
    probe.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // With the XDG variables removed, the profile and cache folders are derived from HOME and so
    // land inside home, which browserProfileIsOwnerOnly relies on.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.remove(QLatin1String(name));
    // The product's browser flags: no key trusted beyond the system's, unless the test says so.
    QString flags = QStringLiteral("--disable-gpu");
    // Only with trustSimulator is the simulator's key accepted; without it the simulator's
    // certificate is refused, which loginPageOnBadCertificate checks.
    if (trustSimulator)
        flags += QStringLiteral(" --ignore-certificate-errors-spki-list=") + the_simulator().spki();
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), flags);
    probe.setProcessEnvironment(env);
    // The probe is given the simulator's base address and its certificate authority file.
    probe.start(QStringLiteral(QUORBEL_BROWSER_PROBE), {the_simulator().base(), the_simulator().caFile()});
    // On a timeout after 60 seconds or a non-zero exit, the probe's standard error is logged and
    // the list is empty, so every lines.value(n) in the callers is an empty string and the
    // comparisons fail.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        qWarning("browser probe: %s", probe.readAllStandardError().constData());
        return {};
    }
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Every message the program writes to the log, to standard error or through
// Qt's message handler while it lives.
class OutputCatcher
{
public:
    // Flushes first so earlier buffered text still reaches the real stderr, saves descriptor 2,
    // then points it at the temporary file; the messages are cleared so a previous catcher's text
    // is not counted.
    OutputCatcher()
    {
        std::fflush(stderr);
        m_savedErr = ::dup(2);
        m_file.open();
        ::dup2(m_file.handle(), 2);
        s_messages.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { s_messages << text; });
    }
    // Puts stderr and the message handler back even when everything() was never called.
    ~OutputCatcher() { restore(); }

    // Restores first so all buffered output is flushed into the file and nothing more is added,
    // then reads the file from its start and appends the handler's messages.
    QString everything()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll()) + QLatin1Char('\n') + s_messages.join(QLatin1Char('\n'));
    }

private:
    // Does nothing once m_savedErr is -1, so the destructor and everything() can both call it;
    // stderr is flushed before descriptor 2 is switched back, or buffered text would go to the
    // real stderr and escape the file.
    void restore()
    {
        if (m_savedErr < 0)
            return;
        qInstallMessageHandler(m_previous);
        std::fflush(stderr);
        ::dup2(m_savedErr, 2);
        ::close(m_savedErr);
        m_savedErr = -1;
    }

    // Static because the handler is a lambda without captures, a plain function pointer that
    // cannot reach this object.
    static QStringList s_messages;
    // Receives everything written to descriptor 2 while the catcher is active.
    QTemporaryFile m_file;
    // The saved original descriptor 2, or -1 when nothing is redirected.
    int m_savedErr = -1;
    // The handler that was installed before this catcher, put back by restore().
    QtMessageHandler m_previous = nullptr;
};
QStringList OutputCatcher::s_messages;

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a new scratch folder and a reset simulator, and the browser's cookie store is
    // emptied because new views start from what the store holds; the short wait lets the
    // asynchronous deletion take effect before the test runs.
    void init()
    {
        scratch.reset(new ScratchDir);
        the_simulator().reset();
        qtcompat::browser_profile()->cookieStore()->deleteAllCookies();
        QTest::qWait(100);
    }
    // Deletes login windows left open by the test before the scratch folder goes, so none carries
    // over into the next test's count.
    void cleanup()
    {
        for (LoginWindow *w : login_windows())
            delete w;
        scratch.reset();
    }

    void loginWindowShape();
    void logInSaveAndCheck();
    void viewStartsFromTheWholeStore();
    void twoLoginWindows();
    void secondWindowSavesWholeSession();
    void emptySaveKeepsFile();
    void closedWindowIsFreed();
    void saveFailureIsShown();

    void accountCheckReadsCharsets_data();
    void accountCheckReadsCharsets();
    void expiredSessionOffersLogin();
    void missingCookieFileOffersLogin();
    void badCookieFileSaysWhy();
    void unreachableAccountPage_data();
    void unreachableAccountPage();
    void serverErrorIsNotExpiry_data();
    void serverErrorIsNotExpiry();
    void verificationIsNotExpiry_data();
    void verificationIsNotExpiry();
    void inputDuringCheckIsDropped();
    void unsendableCookieNamed();

    void browserProfileIsOwnerOnly();
    void loginPageOnBadCertificate();
    void cookieValuesNeverShown();

private:
    std::unique_ptr<ScratchDir> scratch;
};

void TestSession::loginWindowShape()
{
    // One click logs one prompt line and opens a single window that is neither modal nor parented
    // to the main window.
    MainWindow w;
    w.show();
    QTest::mouseClick(w.pushButton, Qt::LeftButton);
    QCOMPARE(w.textBrowser->toPlainText(), QStringLiteral("请登录账号"));
    QList<LoginWindow *> windows = login_windows();
    QCOMPARE(windows.size(), 1);
    LoginWindow *login = windows.first();
    QVERIFY(login->isVisible());
    QVERIFY(!login->isModal());
    QVERIFY(!login->parentWidget());
    QCOMPARE(login->windowTitle(), QStringLiteral("淘宝登陆"));
    // 400 × 650, or less on a screen too small for it (the test's is 800 × 600):
    // it opens wholly inside the screen's free area.
    const QRect area = login->screen()->availableGeometry();
    QCOMPARE(login->width(), 400);
    QVERIFY(login->height() <= 650);
    QVERIFY(area.contains(login->frameGeometry()));
    // A screen reader announces it as a dialog with its title.
    QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(login);
    QCOMPARE(announced->role(), QAccessible::Dialog);
    QCOMPARE(announced->text(QAccessible::Name), QStringLiteral("淘宝登陆"));
    // No screen reader here: the pages are not asked for their accessibility tree.
    QVERIFY(!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--force-renderer-accessibility"));
    // Differing minimum and maximum sizes show the user can resize the window.
    QVERIFY(login->minimumSize() != login->maximumSize()); // resizable
    QVERIFY(!login->windowIcon().isNull());
    auto *layout = qobject_cast<QVBoxLayout *>(login->layout());
    QVERIFY(layout);
    // Exactly two items: the save button first, then the web view.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget(), login->saveButton());
    QCOMPARE(layout->itemAt(1)->widget(), login->view());
    QCOMPARE(login->saveButton()->text(), QStringLiteral("登陆后点击更新cookies"));
    // The view loads its page asynchronously, so the address is polled until it becomes the mobile
    // account page.
    QTRY_COMPARE(login->view()->url(), QUrl(platform::MOBILE_BASE() + QStringLiteral("/mlapp/mytaobao.html")));

    // Every press makes another window; the first stays.
    QTest::mouseClick(w.pushButton, Qt::LeftButton);
    QCOMPARE(login_windows().size(), 2);
    QCOMPARE(w.textBrowser->toPlainText(), QStringLiteral("请登录账号\n请登录账号"));
    QVERIFY(login->isVisible());

    // Escape closes a login window as it closes a dialog.
    QPointer<LoginWindow> second = login_windows().first() == login ? login_windows().last() : login_windows().first();
    // The window must be active for the key press to reach it.
    QApplication::setActiveWindow(second);
    QVERIFY(QTest::qWaitForWindowActive(second));
    QTest::keyClick(second->saveButton(), Qt::Key_Escape);
    // The QPointer turns null once the window has been deleted, which shows Escape both closes it
    // and frees it.
    QTRY_VERIFY(second.isNull());
    QVERIFY(login->isVisible());
}

void TestSession::logInSaveAndCheck()
{
    // login() opens the window directly, without the button and its log line.
    MainWindow w;
    w.login();
    LoginWindow *login = login_windows().value(0);
    QVERIFY(login);

    // Saving before logging in, with no cookie at all yet, writes nothing.
    QVERIFY(QTest::qWaitFor([&] { return login->view()->url().path().endsWith(QStringLiteral("mytaobao.html")); }));
    QTest::mouseClick(login->saveButton(), Qt::LeftButton);
    QVERIFY(!scratch->exists(QStringLiteral("cookie.txt")));

    QVERIFY(log_in(login->view(), QStringLiteral("小明")));
    QTest::mouseClick(login->saveButton(), Qt::LeftButton);
    // Reads the file back through the product's own reader, so the format round-trips.
    const Result<CookieMap> saved = cookiefile::read(scratch->file(QStringLiteral("cookie.txt")));
    QVERIFY2(saved.ok(), qPrintable(failure_text(saved)));
    for (const char *name : {"cookie2", "_tb_token_", "_m_h5_tk", "_m_h5_tk_enc"})
        QVERIFY2(saved->contains(QLatin1String(name)), name);
    // The file holds exactly the view's record: same names, same values, same order.
    QCOMPARE(*saved, login->view()->cookies);
    // 0x0077 covers the read, write and execute flags for group and others; the result must have
    // none of them set, so only the owner can read the session.
    QCOMPARE(QFileInfo(scratch->file(QStringLiteral("cookie.txt"))).permissions() & 0x0077, QFileDevice::Permissions());
    const QByteArray text = scratch->read(QStringLiteral("cookie.txt"));
    QVERIFY(text.startsWith("[{'name': '") && text.endsWith("'}]"));

    // The saved session is a valid login; the check sends every saved cookie.
    BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("账号状态"));
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
    QVERIFY(!box.hasIcon);
    QCOMPARE(QSet<QString>(box.buttons.begin(), box.buttons.end()),
             (QSet<QString>{QStringLiteral("确定"), QStringLiteral("取消")}));
    const QJsonObject check = last_account_check();
    QCOMPARE(check.value(QStringLiteral("path")).toString(), QStringLiteral("/my_taobao.htm"));
    QStringList sent;
    for (const QJsonValue &c : check.value(QStringLiteral("cookies")).toArray())
        sent << c.toArray().at(0).toString();
    // The request carried the saved cookies in the same order as the file.
    QCOMPARE(sent, names(*saved));
    // A successful check opens no further login window.
    QCOMPARE(login_windows().size(), 1);
}

void TestSession::viewStartsFromTheWholeStore()
{
    // early exists before any cookie is set, so it learns "dup" as the cookie is added.
    MyWebEngineView early;
    QVERIFY(load(&early, the_simulator().url(QStringLiteral("/test/setcookie?name=dup&value=1&path=/a"))));
    QVERIFY(QTest::qWaitFor([&] { return early.cookies.contains(QStringLiteral("dup")); }));
    MyWebEngineView late; // made after "dup" was set: it learns it from the store
    QVERIFY(QTest::qWaitFor([&] { return late.cookies.contains(QStringLiteral("dup")); }));
    // "other" is set between the two "dup" cookies, so position shows which "dup" record survives.
    QVERIFY(load(&early, the_simulator().url(QStringLiteral("/test/setcookie?name=other&value=x"))));
    QVERIFY(load(&early, the_simulator().url(QStringLiteral("/test/setcookie?name=dup&value=2&path=/b"))));
    QVERIFY(QTest::qWaitFor([&] { return early.cookies.value(QStringLiteral("dup")) == QLatin1String("2"); }));

    // Same name, other path: one record, the value added last, in the first place.
    const QVector<CookieRecord> records = early.get_cookie();
    // Three cookies were set but there are two records: the two "dup" cookies at /a and /b share
    // one name.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).name, QStringLiteral("dup"));
    QCOMPARE(records.at(0).value, QStringLiteral("2"));
    QCOMPARE(records.at(1).name, QStringLiteral("other"));
    QVERIFY(QTest::qWaitFor([&] { return late.cookies.value(QStringLiteral("dup")) == QLatin1String("2"); }));
    // The view made later keeps the same order: "dup" first, with the value set last.
    QCOMPARE(late.cookies.entries().first().first, QStringLiteral("dup"));
    QCOMPARE(late.cookies.value(QStringLiteral("other")), QStringLiteral("x"));
}

void TestSession::twoLoginWindows()
{
    MainWindow w;
    w.login();
    w.login();
    const QList<LoginWindow *> windows = login_windows();
    QCOMPARE(windows.size(), 2);
    // The login happens only in the second window.
    QVERIFY(log_in(windows.at(1)->view(), QStringLiteral("second")));
    // Each view recorded what the other page set.
    QVERIFY(QTest::qWaitFor([&] { return windows.at(0)->view()->cookies.contains(QStringLiteral("_m_h5_tk")); }));
    // Added to the first view's record only, not to the store, so the second view never sees it.
    windows.at(0)->view()->onCookieAdd(QNetworkCookie("only_first", "1"));
    // Each save writes the clicked window's own record and replaces the file, so the second
    // window's save lacks only_first and the first window's save has it.
    QTest::mouseClick(windows.at(1)->saveButton(), Qt::LeftButton);
    QVERIFY(
        !cookiefile::read(scratch->file(QStringLiteral("cookie.txt"))).value().contains(QStringLiteral("only_first")));
    QTest::mouseClick(windows.at(0)->saveButton(), Qt::LeftButton);
    QVERIFY(
        cookiefile::read(scratch->file(QStringLiteral("cookie.txt"))).value().contains(QStringLiteral("only_first")));
}

void TestSession::secondWindowSavesWholeSession()
{
    MainWindow w;
    w.login();
    LoginWindow *first = login_windows().value(0);
    QVERIFY(first);
    QVERIFY(log_in(first->view(), QStringLiteral("first")));
    // A second window opened while logged in saves the whole session, not only
    // what arrives after it was made.
    w.login();
    QList<LoginWindow *> windows = login_windows();
    // Removing the known first window leaves the new one whatever order topLevelWidgets() returns.
    windows.removeAll(first);
    QCOMPARE(windows.size(), 1);
    LoginWindow *second = windows.first();
    const QStringList session{QStringLiteral("cookie2"), QStringLiteral("_tb_token_"), QStringLiteral("_m_h5_tk"),
                              QStringLiteral("_m_h5_tk_enc")};
    // The new view fills its record from the store asynchronously, so the test waits until all
    // four session cookies are present before saving.
    QVERIFY(QTest::qWaitFor([&] {
        for (const QString &name : session) {
            if (!second->view()->cookies.contains(name))
                return false;
        }
        return true;
    }));
    QTest::mouseClick(second->saveButton(), Qt::LeftButton);
    const Result<CookieMap> saved = cookiefile::read(scratch->file(QStringLiteral("cookie.txt")));
    QVERIFY2(saved.ok(), qPrintable(failure_text(saved)));
    for (const QString &name : session)
        QVERIFY2(saved->contains(name), qPrintable(name));
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
}

void TestSession::emptySaveKeepsFile()
{
    // An existing session that a save with no cookies must leave untouched.
    const QByteArray good = "[{'name': 'cookie2', 'value': 'still-good'}]";
    scratch->write(QStringLiteral("cookie.txt"), good);
    MainWindow w;
    w.login();
    LoginWindow *login = login_windows().value(0);
    QVERIFY(login);
    // The store was emptied in init(), so a fresh view starts with no cookies.
    QVERIFY(login->view()->cookies.isEmpty());
    QTest::mouseClick(login->saveButton(), Qt::LeftButton);
    // The bytes are unchanged, not rewritten with an empty list.
    QCOMPARE(scratch->read(QStringLiteral("cookie.txt")), good);
    QCOMPARE(w.textBrowser->toPlainText(),
             QStringLiteral("请登录账号\n尚未获得登录信息，cookie.txt 未改动，请先在页面中登录"));

    // With cookies the file is rewritten as before, and the log says how many.
    login->view()->onCookieAdd(QNetworkCookie("cookie2", "new"));
    login->view()->onCookieAdd(QNetworkCookie("t", "x"));
    QTest::mouseClick(login->saveButton(), Qt::LeftButton);
    QCOMPARE(scratch->read(QStringLiteral("cookie.txt")),
             QByteArray("[{'name': 'cookie2', 'value': 'new'}, {'name': 't', 'value': 'x'}]"));
    // The log's last line gives the count, here 2 for cookie2 and t.
    QCOMPARE(w.textBrowser->document()->lastBlock().text(), QStringLiteral("已将 2 个 cookie 保存到 cookie.txt"));
    // Three blocks: the prompt from login(), the unchanged-file notice, and this save notice.
    QCOMPARE(w.textBrowser->document()->blockCount(), 3);
    // A screen reader hears it with the button just pressed.
    QCOMPARE(login->saveButton()->accessibleDescription(), QStringLiteral("已将 2 个 cookie 保存到 cookie.txt"));
}

void TestSession::closedWindowIsFreed()
{
    MainWindow w;
    w.show();
    QTest::mouseClick(w.pushButton, Qt::LeftButton);
    QPointer<LoginWindow> login = login_windows().value(0);
    QVERIFY(login);
    // The view is tracked too, to show it is freed along with its window.
    QPointer<MyWebEngineView> view = login->view();
    QVERIFY(login->close());
    // Deletion may happen after close() returns, so the pointer is polled.
    QTRY_VERIFY(login.isNull());
    QVERIFY(view.isNull());
    // The button still makes a new window.
    QTest::mouseClick(w.pushButton, Qt::LeftButton);
    QCOMPARE(login_windows().size(), 1);
    QVERIFY(login_windows().first()->isVisible());
}

void TestSession::saveFailureIsShown()
{
    // A login window on its own, without a main window, still reports a failed save.
    LoginWindow login;
    login.view()->onCookieAdd(QNetworkCookie("cookie2", "abc"));
    // A folder named cookie.txt makes the write fail in a way the message can name.
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("cookie.txt")));
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { login.save_cookies(); });
    QVERIFY(box.shown);
    QVERIFY2(box.text.startsWith(QStringLiteral("保存 cookie.txt 失败：它是一个文件夹，不是文件")),
             qPrintable(box.text));
    // The message has no English words in it, and at 430 the cookie's value does not appear in it.
    QVERIFY2(english_words(box.text).isEmpty(), qPrintable(box.text));
    QVERIFY(!box.text.contains(QStringLiteral("abc")));
    QCOMPARE(login.saveButton()->accessibleDescription(), box.text); // and said where a screen reader hears it
}

void TestSession::accountCheckReadsCharsets_data()
{
    // Each row names an account page variant served by the simulator; the check must recognise a
    // logged-in page however its charset is given.
    QTest::addColumn<QString>("page");
    QTest::newRow("gbk declared in header") << "gbk-header";
    QTest::newRow("utf-8, nothing declared") << "utf8-none";
    QTest::newRow("gbk declared in meta") << "gbk-meta";
}

void TestSession::accountCheckReadsCharsets()
{
    QFETCH(QString, page);
    the_simulator().config({{QStringLiteral("account_page"), page}});
    // A fresh valid session is saved, so only the page's encoding differs between rows.
    write_cookie_file(the_simulator().new_session());
    MainWindow w;
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
}

void TestSession::expiredSessionOffersLogin()
{
    write_cookie_file(the_simulator().new_session());
    // The saved cookies stay in the file but the simulator no longer accepts them.
    the_simulator().expire_sessions();
    MainWindow w;
    // Answering 取消 opens no window and leaves the log empty.
    BoxSeen box = answer_box(QStringLiteral("取消"), [&] { w.cheek_account(); });
    QCOMPARE(box.title, QStringLiteral("账号状态"));
    QCOMPARE(box.text, QStringLiteral("账号已失效，请重新登陆 ！"));
    QCOMPARE(QSet<QString>(box.buttons.begin(), box.buttons.end()),
             (QSet<QString>{QStringLiteral("登陆"), QStringLiteral("取消")}));
    QVERIFY(login_windows().isEmpty());
    QVERIFY(w.textBrowser->toPlainText().isEmpty());

    // The same check answered with 登陆 opens one visible login window and logs the login prompt.
    box = answer_box(QStringLiteral("登陆"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, QStringLiteral("账号已失效，请重新登陆 ！"));
    QCOMPARE(login_windows().size(), 1);
    QVERIFY(login_windows().first()->isVisible());
    QCOMPARE(w.textBrowser->toPlainText(), QStringLiteral("请登录账号"));
}

void TestSession::missingCookieFileOffersLogin()
{
    // The scratch folder has no cookie.txt.
    MainWindow w;
    const BoxSeen box = answer_box(QStringLiteral("登陆"), [&] { w.cheek_account(); });
    // No saved session here, named as the command line names it, with both ways to log in.
    QCOMPARE(box.text, QStringLiteral("文件夹“%1”中没有保存的登陆（没有 cookie.txt）：请用“登陆账号”登陆，或用菜单中的"
                                      "“从浏览器导入登陆…”导入浏览器中的登陆")
                           .arg(QDir::toNativeSeparators(QDir::currentPath())));
    // Here the button order is compared exactly, not as a set as in other tests.
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("登陆"), QStringLiteral("取消")}));
    QCOMPARE(login_windows().size(), 1);
    // The account page was not asked for: either there were no requests, or the first one went
    // elsewhere.
    QVERIFY(the_simulator().requests().isEmpty() || !the_simulator()
                                                         .requests()
                                                         .first()
                                                         .toObject()
                                                         .value(QStringLiteral("path"))
                                                         .toString()
                                                         .startsWith(QStringLiteral("/my_taobao")));
}

void TestSession::badCookieFileSaysWhy()
{
    scratch->write(QStringLiteral("cookie.txt"), "[{'name': 'cookie2', 'value': 'secret'");
    MainWindow w;
    const BoxSeen box = answer_box(QStringLiteral("取消"), [&] { w.cheek_account(); });
    QVERIFY2(box.text.startsWith(QStringLiteral("检测失败：读取 cookie.txt 失败：第 1 行")), qPrintable(box.text));
    QVERIFY(!box.text.contains(QStringLiteral("secret")));
    QVERIFY(box.buttons.contains(QStringLiteral("登陆")));
    // Answering 取消 opens no window.
    QVERIFY(login_windows().isEmpty());
}

void TestSession::unreachableAccountPage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // Each row has the simulator fault and the reason text the box must contain.
    QTest::newRow("no answer in time") << "delay" << QStringLiteral("连接超时（1 秒）");
    QTest::newRow("connection closed") << "close" << QStringLiteral("连接被服务器中断");
}

void TestSession::unreachableAccountPage()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    write_cookie_file(the_simulator().new_session());
    // The account page is held back or cut off for 5 seconds.
    the_simulator().fault(QStringLiteral("/my_taobao.htm"), fault, {{QStringLiteral("seconds"), 5}});
    // The second limit is lowered to 1000 ms, matching the 1 second in the delay row's reason; it
    // is put back to 10000 before any check, so a failing QVERIFY returns early with the limit
    // already restored.
    platform::set_time_limits(20000, 1000);
    MainWindow w;
    w.show();
    QElapsedTimer t;
    t.start();
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    platform::set_time_limits(20000, 10000);
    QVERIFY2(box.text.startsWith(QStringLiteral("检测失败：")), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QVERIFY(!box.text.contains(QStringLiteral("账号已失效")));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
    // Finishing in under 4 seconds shows the check gave up on its own limit instead of waiting out
    // the 5 second fault.
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(login_windows().isEmpty());
}

void TestSession::serverErrorIsNotExpiry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    // Server errors (503 and 500) offer only 确定; every other failing answer offers a new login.
    const QStringList retry{QStringLiteral("确定")};
    const QStringList relogin{QStringLiteral("登陆"), QStringLiteral("取消")};
    QTest::newRow("503") << 503 << QStringLiteral("检测失败：服务器出错（HTTP 503），请稍后重试") << retry;
    QTest::newRow("500") << 500 << QStringLiteral("检测失败：服务器出错（HTTP 500），请稍后重试") << retry;
    // Any other answer without the account page's mark is an expired session.
    QTest::newRow("404") << 404 << QStringLiteral("账号已失效，请重新登陆 ！") << relogin;
    QTest::newRow("200 without the mark") << 200 << QStringLiteral("账号已失效，请重新登陆 ！") << relogin;
}

void TestSession::serverErrorIsNotExpiry()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    write_cookie_file(the_simulator().new_session());
    the_simulator().fault(
        QStringLiteral("/my_taobao.htm"), QStringLiteral("status"),
        {{QStringLiteral("code"), status}, {QStringLiteral("body"), QStringLiteral("<p>服务器繁忙</p>")}});
    MainWindow w;
    // Answering 取消 keeps the relogin rows from opening a window; buttons are compared as sets.
    const BoxSeen box = answer_box(QStringLiteral("取消"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, text);
    QCOMPARE(QSet<QString>(box.buttons.begin(), box.buttons.end()), QSet<QString>(buttons.begin(), buttons.end()));
    QVERIFY(login_windows().isEmpty());
}

void TestSession::verificationIsNotExpiry_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text"); // the box's text, "<verify>" for the page's address
    QTest::newRow("sent to the verification page")
        << "redirect" << QStringLiteral("平台要求验证：请在浏览器中打开 <verify> 完成验证后重试");
    QTest::newRow("the page in the answer's place")
        << "page" << QStringLiteral("平台要求验证：请在浏览器中打开淘宝网页完成验证后重试");
}

void TestSession::verificationIsNotExpiry()
{
    QFETCH(QString, answer);
    QFETCH(QString, text);
    write_cookie_file(the_simulator().new_session());
    the_simulator().fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("verify"),
                          {{QStringLiteral("answer"), answer}});
    MainWindow w;
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    // with_verify_placeholder puts <verify> in place of the page's address before comparing.
    QCOMPARE(with_verify_placeholder(box.text), text);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")}); // a new login would not get past it
    QVERIFY(login_windows().isEmpty());
}

void TestSession::inputDuringCheckIsDropped()
{
    write_cookie_file(the_simulator().new_session());
    // A 1 second delay keeps the check waiting long enough for the 300 ms timer below to fire
    // during it.
    the_simulator().fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 1}});
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Counts 50 ms ticks; at least 10 means the event loop ran for at least 500 ms while the check
    // waited.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(50);
    // Sends committed text the way an input method delivers it, not as key presses.
    const auto type_composed = [&] {
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("面膜"));
        QApplication::sendEvent(w.textEdit, &typed);
    };
    w.textEdit->setFocus();
    // A click on "登陆账号" and text from an input method while the check waits
    // are dropped, not replayed afterwards.
    QTimer::singleShot(300, this, [&] {
        QTest::mouseClick(w.pushButton, Qt::LeftButton);
        type_composed();
    });
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
    // Gives any input replayed after the check time to arrive before the checks below.
    QTest::qWait(100);
    QVERIFY(login_windows().isEmpty());
    QVERIFY(w.textBrowser->toPlainText().isEmpty());
    QVERIFY(w.textEdit->toPlainText().isEmpty());
    QVERIFY(!scratch->exists(QStringLiteral("config.ini")));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the program kept running while it waited

    // Outside the wait the same text arrives.
    type_composed();
    QCOMPARE(w.textEdit->toPlainText(), QStringLiteral("面膜"));
}

void TestSession::unsendableCookieNamed()
{
    CookieMap cookies = the_simulator().new_session();
    // A value with CR LF could add a header line if it were sent as is.
    cookies.insert(QStringLiteral("broken"), QStringLiteral("a\r\nX-Injected: 1"));
    // 0xd800 is a lone surrogate, with no valid UTF-8 form.
    cookies.insert(QStringLiteral("lone"), QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b"));
    // The line break is in the name this time, not the value.
    cookies.insert(QStringLiteral("two\nlines"), QStringLiteral("v"));
    write_cookie_file(cookies);
    QVERIFY(scratch->read(QStringLiteral("cookie.txt")).contains("'a\\ud800b'"));
    MainWindow w;
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    // Skipping the three bad cookies does not fail the check; the rest still prove the login.
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
    // One line per cookie left out; a line break in a name is shown escaped.
    QCOMPARE(w.textBrowser->toPlainText(),
             QStringLiteral("cookie.txt 中的 cookie“broken”含有不能发送的字符，检测时未发送\n"
                            "cookie.txt 中的 cookie“lone”含有不能发送的字符，检测时未发送\n"
                            "cookie.txt 中的 cookie“two\\nlines”含有不能发送的字符，检测时未发送"));
    // One block per skipped cookie, three in all.
    QCOMPARE(w.textBrowser->document()->blockCount(), 3);
    QStringList sent;
    for (const QJsonValue &c : last_account_check().value(QStringLiteral("cookies")).toArray())
        sent << c.toArray().at(0).toString();
    // The lone surrogate cookie is left out of the request, cookie2 is sent, and no header named
    // X-Injected arrives.
    QVERIFY(!sent.contains(QStringLiteral("lone")));
    QVERIFY(sent.contains(QStringLiteral("cookie2")));
    const QJsonObject check = last_account_check();
    for (const QJsonValue &h : check.value(QStringLiteral("headers")).toArray())
        QVERIFY(h.toArray().at(0).toString() != QLatin1String("X-Injected"));
}

void TestSession::browserProfileIsOwnerOnly()
{
    // A new empty home, so every folder the probe makes is created during this test.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // With umask 022 new folders would normally be readable by everyone; the probe inherits the
    // mask, and the old one is restored right after.
    const mode_t oldMask = ::umask(022); // a usual umask: new folders readable by everyone unless made otherwise
    const QStringList lines = run_browser_probe(home.path(), scratch->path(), true);
    ::umask(oldMask);
    QCOMPARE(lines.value(0), QStringLiteral("load ok"));
    QCOMPARE(lines.value(1), QStringLiteral("form yes"));
    const QString profile = lines.value(2).mid(8);
    const QString cache = lines.value(3).mid(6);
    QVERIFY2(profile.startsWith(home.path() + QLatin1Char('/')), qPrintable(profile));
    QVERIFY2(cache.startsWith(home.path() + QLatin1Char('/')), qPrintable(cache));
    QVERIFY(QFileInfo(profile).isDir());

    // Every folder from the home folder down to the profile and the cache, and
    // every folder inside them, is the owner's alone: the profile holds the
    // session's cookies.
    QStringList folders;
    for (const QString &top : {profile, cache}) {
        // Walks up from each path, taking the parent each time, until reaching home itself: for
        // home /h and profile /h/a/b/c this adds /h/a/b/c, /h/a/b and /h/a.
        for (QString f = top; f.size() > home.path().size(); f = QFileInfo(f).path())
            folders << f;
        // Then adds every folder below, hidden ones included.
        QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
    }
    // More than six folders, so the permission check below covers a real tree.
    QVERIFY(folders.size() > 6);
    for (const QString &f : folders) {
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(f).constData(), &st), 0);
        // 077 selects the group and other bits, which must all be clear; a failure prints the mode
        // in octal and the path.
        QVERIFY2((st.st_mode & 077) == 0, qPrintable(QStringLiteral("%1 %2").arg(st.st_mode & 0777, 0, 8).arg(f)));
    }
}

void TestSession::loginPageOnBadCertificate()
{
    // The product's browser does not know the simulator's certificate
    // authority: the login window shows the browser's error page, not the
    // login page, and the page's address is never asked for.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Without trust, the simulator's certificate is refused.
    const QStringList lines = run_browser_probe(home.path(), scratch->path(), false);
    QCOMPARE(lines.value(0), QStringLiteral("load failed"));
    QCOMPARE(lines.value(1), QStringLiteral("form no"));
    // No request under /mlapp ever reached the simulator.
    for (const QJsonValue &r : the_simulator().requests())
        QVERIFY(!r.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/mlapp")));
}

void TestSession::cookieValuesNeverShown()
{
    // Created first, so all output from here on is captured.
    OutputCatcher output;
    // Marker lines in both channels, checked at 751 to prove the catcher saw each of them.
    std::fprintf(stderr, "stderr reached\n");
    qWarning("qWarning reached");
    CookieMap cookies = the_simulator().new_session(QStringLiteral("tester"));
    // Long distinctive values that cannot turn up in output by chance.
    cookies.insert(QStringLiteral("marker"), QStringLiteral("MARKERVALUE3141"));
    cookies.insert(QStringLiteral("broken"), QStringLiteral("BROKENVALUE2718\r\nX-Injected: 1")); // cannot be sent
    write_cookie_file(cookies);
    // Collects every value written to the file, including the session's own.
    QStringList values;
    for (const CookieMap::Entry &e : cookies)
        values << e.second;

    MainWindow w;
    QStringList boxes;
    // Stores each box's text, so box texts are searched too.
    const auto check = [&](const QString &answer) { boxes << answer_box(answer, [&] { w.cheek_account(); }).text; };
    // Clicks each of the two buttons and waits up to 60 seconds until workers::alive() is 0, so
    // background work ends before the next step and its output is captured.
    const auto fetch_and_apply = [&] {
        w.pushButton_3->click();
        QTRY_VERIFY_WITH_TIMEOUT(workers::alive() == 0, 60000);
        w.pushButton_4->click();
        QTRY_VERIFY_WITH_TIMEOUT(workers::alive() == 0, 60000);
    };
    // Marks the first child of the first top-level item as checked before any run.
    w.treeWidget->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);

    // A good session: the check, a fetch, an application run.
    check(QStringLiteral("确定"));
    fetch_and_apply();
    QVERIFY2(w.textBrowser->toPlainText().contains(QStringLiteral("申请成功")),
             qPrintable(w.textBrowser->toPlainText()));
    // The session expired: every call fails.
    the_simulator().expire_sessions();
    check(QStringLiteral("取消"));
    fetch_and_apply();
    // A cookie file broken after a value.
    scratch->write(QStringLiteral("cookie.txt"), "[{'name': 'cookie2', 'value': 'BROKENFILEVALUE1618'}, 7]");
    values << QStringLiteral("BROKENFILEVALUE1618");
    check(QStringLiteral("取消"));
    fetch_and_apply();
    // Logging in again in the login window and saving the new session.
    w.login();
    LoginWindow *login = login_windows().value(0);
    QVERIFY(login);
    QVERIFY(log_in(login->view(), QStringLiteral("tester")));
    QTest::mouseClick(login->saveButton(), Qt::LeftButton);
    // The new login's values are added, as they are now in the saved file.
    for (const CookieMap::Entry &e : login->view()->cookies)
        values << e.second;
    check(QStringLiteral("确定"));
    fetch_and_apply();

    // Everything a user or log reader could see: the log panel, every box text, and all captured
    // stderr and message output.
    const QString shown = w.textBrowser->toPlainText() + QLatin1Char('\n') + boxes.join(QLatin1Char('\n')) +
                          QLatin1Char('\n') + output.everything();
    QVERIFY(shown.contains(QStringLiteral("cookie“broken”含有不能发送的字符"))); // named, its value never shown
    QVERIFY(shown.contains(QStringLiteral("stderr reached")) && shown.contains(QStringLiteral("qWarning reached")));
    int checked = 0;
    for (const QString &value : values) {
        // Values under 6 characters are skipped, since they could match unrelated text.
        if (value.size() < 6)
            continue; // too short to tell apart from other text
        ++checked;
        QVERIFY2(!shown.contains(value), qPrintable(value));
    }
    // At least 8 values were actually searched for, so the loop cannot pass by skipping them all.
    QVERIFY(checked >= 8);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestSession, true)

#include "tst_session.moc"
