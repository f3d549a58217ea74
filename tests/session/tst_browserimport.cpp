// Logging in with the browser one already uses, end to end: real headless
// Chromium and Firefox ESR from Debian log in to the platform simulator under
// its own host names (through its proxy, trusting exactly its certificate),
// and while they run their sessions are imported by `quorbel-cli import` and
// by the window's "从浏览器导入登陆…"; the account check then says logged in.
// A second Chromium keeps its values under a key from a real keyring (GNOME
// Keyring on a private session bus): imported while the keyring is open, and
// refused with the cause named where there is no keyring or it is locked.

#include "net/httpclient.h"
#include "platform.h"
#include "session/browserimport.h"
#include "session/cookiefile.h"
#include "session/window/importdialog.h"
#include "storefixtures.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A browser of its own process group, so that it goes with all its helpers.
class BrowserProcess
{
public:
    ~BrowserProcess() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &home, const QString &bus = QString())
    {
        m_process.setProcessEnvironment(environment(home, bus));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("setsid"), QStringList{program} + args);
        return m_process.waitForStarted(10000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // What the process wrote so far (standard output and error together).
    QByteArray &seen()
    {
        m_seen += m_process.readAll();
        return m_seen;
    }
    QByteArray output() { return seen(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            ::kill(-pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

    // `home` as HOME; the desktop's session bus `bus`, or none at all.
    static QProcessEnvironment environment(const QString &home, const QString &bus)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        if (!bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        return env;
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_seen;
};

QString g_home;     // the browsers' and the programs' home folder
QString g_infoFile; // the simulator's information file for the command-line demo

// The command-line demo working in `dir` (without -C it would work in its own
// demo folder), in a session with the bus `bus` (none when empty).
Ran cli(const QStringList &args, const QString &dir, const QString &bus = QString())
{
    QProcess p;
    p.setProcessEnvironment(BrowserProcess::environment(g_home, bus));
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), dir} + args);
    return finish(p, 60000);
}

bool run_tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// Whose session a cookie file holds: the shopper the account page greets.
QString account_user(const QString &cookieFile)
{
    const Result<CookieMap> read = cookiefile::read(cookieFile);
    if (!read.ok())
        return QString();
    net::HttpClient client(10000);
    const net::Response answer =
        client.get(QUrl(platform::ACCOUNT_BASE() + QStringLiteral("/my_taobao.htm")), *read);
    static const QRegularExpression nick(QStringLiteral("<strong class=\"user-nick\">([^<]*)</strong>"));
    return nick.match(answer.text).captured(1);
}

QSet<QString> cookie_names(const QString &cookieFile)
{
    QSet<QString> names;
    for (const CookieMap::Entry &e : cookiefile::read(cookieFile).value())
        names << e.first;
    return names;
}

const QSet<QString> kSessionNames{QStringLiteral("cookie2"), QStringLiteral("_tb_token_"), QStringLiteral("_m_h5_tk"),
                                  QStringLiteral("_m_h5_tk_enc")};

} // namespace

class TestBrowserImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void cliImport_data();
    void cliImport();
    void cliList();
    void cliRefuses_data();
    void cliRefuses();
    void window();
    void windowProfileWithoutSession();
    void windowCancelled();
    void cliRelativeProfile();
    void keyring(); // last: it leaves the keyring locked

private:
    bool start_keyring();

    QTemporaryDir home;
    QTemporaryDir infoDir;
    BrowserProcess bus, keyringDaemon;
    BrowserProcess chromium, firefox, chromiumKeyring;
    QString busAddress;
    QString chromiumProfile, firefoxProfile, keyringProfile;
};

// A session bus of the test's own, and GNOME Keyring on it, its login keyring
// made and unlocked with a password given on its standard input.
bool TestBrowserImport::start_keyring()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty() || keyring.isEmpty()) {
        qWarning("dbus-daemon and gnome-keyring-daemon are needed: scripts/setup.sh installs them");
        return false;
    }
    if (!bus.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                   g_home))
        return false;
    if (!QTest::qWaitFor([&] { return bus.seen().contains('\n'); }, 10000))
        return false;
    busAddress = QString::fromUtf8(bus.seen().left(bus.seen().indexOf('\n')).trimmed());
    if (!keyringDaemon.start(
            keyring,
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")},
            g_home, busAddress))
        return false;
    keyringDaemon.process().write("quorbel test keyring");
    keyringDaemon.process().closeWriteChannel();
    return QTest::qWaitFor([&] { return keyringDaemon.seen().contains("GNOME_KEYRING_CONTROL"); }, 10000);
}

void TestBrowserImport::initTestCase()
{
    Simulator &sim = the_simulator();
    QVERIFY(!sim.domain().isEmpty());
    QCOMPARE(platform::COOKIE_DOMAIN(), sim.domain());
    g_home = home.path();
    // This process's own view of the machine: the window's dialog looks in this home.
    qputenv("HOME", g_home.toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    g_infoFile = write_simulator_info(infoDir.path());

    const QString chromiumProgram = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString firefoxProgram = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    const QString certutil = QStandardPaths::findExecutable(QStringLiteral("certutil"));
    QVERIFY2(!chromiumProgram.isEmpty() && !firefoxProgram.isEmpty() && !certutil.isEmpty(),
             "chromium, firefox-esr and certutil (libnss3-tools) are needed: scripts/setup.sh installs them");
    const QString proxy = sim.proxy();
    const QString loginAt = QStringLiteral("https://login.%1/test/login?user=%2").arg(sim.domain());

    // Chromium: its own data folder where it keeps it on Linux, the simulator's
    // key trusted and nothing else, no keyring (values under "v10").
    const QString chromiumData = g_home + QStringLiteral("/.config/chromium");
    chromiumProfile = chromiumData + QStringLiteral("/Default");
    QStringList chromiumArgs{QStringLiteral("--headless"),
                             QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir=") + chromiumData,
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"),
                             QStringLiteral("--disable-sync"),
                             QStringLiteral("--proxy-server=") + proxy,
                             QStringLiteral("--ignore-certificate-errors-spki-list=") + sim.spki(),
                             loginAt.arg(QStringLiteral("chromium-buyer"))};
    if (::geteuid() == 0)
        chromiumArgs.prepend(QStringLiteral("--no-sandbox")); // its sandbox refuses to run as root
    QVERIFY(chromium.start(chromiumProgram, chromiumArgs, g_home));

    // The same Chromium (in its snap's data folder) with the desktop's keyring.
    QVERIFY2(start_keyring(), keyringDaemon.output().constData());
    const QString keyringData = g_home + QStringLiteral("/snap/chromium/common/chromium");
    keyringProfile = keyringData + QStringLiteral("/Default");
    QStringList keyringArgs = chromiumArgs;
    keyringArgs.replaceInStrings(QStringLiteral("--password-store=basic"),
                                 QStringLiteral("--password-store=gnome-libsecret"));
    keyringArgs.replaceInStrings(QStringLiteral("--user-data-dir=") + chromiumData,
                                 QStringLiteral("--user-data-dir=") + keyringData);
    keyringArgs.replaceInStrings(QStringLiteral("user=chromium-buyer"), QStringLiteral("user=keyring-buyer"));
    QVERIFY(chromiumKeyring.start(chromiumProgram, keyringArgs, g_home, busAddress));

    // Firefox ESR: a profile of its own, listed where this Firefox lists its
    // profiles, the simulator's CA trusted in it, the proxy for https, and its
    // session file written every second instead of every 15.
    const QString firefoxData = g_home + QStringLiteral("/.config/mozilla/firefox");
    firefoxProfile = firefoxData + QStringLiteral("/q1test.default-esr");
    QVERIFY(QDir().mkpath(firefoxProfile));
    QFile ini(firefoxData + QStringLiteral("/profiles.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=default-esr\nIsRelative=1\nPath=q1test.default-esr\nDefault=1\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    ini.close();
    const QString store = QStringLiteral("sql:") + firefoxProfile;
    QVERIFY(
        run_tool(certutil, {QStringLiteral("-N"), QStringLiteral("-d"), store, QStringLiteral("--empty-password")}));
    QVERIFY(run_tool(certutil, {QStringLiteral("-A"), QStringLiteral("-d"), store, QStringLiteral("-n"),
                                QStringLiteral("quorbel-simulator"), QStringLiteral("-t"), QStringLiteral("C,,"),
                                QStringLiteral("-i"), sim.caFile()}));
    const QString proxyHost = proxy.section(u':', 0, 0), proxyPort = proxy.section(u':', 1);
    QFile prefs(firefoxProfile + QStringLiteral("/user.js"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write(QStringLiteral("user_pref(\"network.proxy.type\", 1);\n"
                               "user_pref(\"network.proxy.ssl\", \"%1\");\n"
                               "user_pref(\"network.proxy.ssl_port\", %2);\n"
                               "user_pref(\"browser.sessionstore.interval\", 1000);\n"
                               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                               "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                               "user_pref(\"app.update.auto\", false);\n")
                    .arg(proxyHost, proxyPort)
                    .toUtf8());
    prefs.close();
    QVERIFY(firefox.start(firefoxProgram,
                          {QStringLiteral("--headless"), QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                           firefoxProfile, loginAt.arg(QStringLiteral("firefox-buyer"))},
                          g_home));

    // A running Chromium writes its cookies to disk about every 30 s, Firefox
    // its session file every second here: wait until both hold the session.
    const auto holds_session = [](const QString &path, browsercookies::Browser browser) {
        browsercookies::Profile p;
        p.browser = browser;
        p.path = path;
        p.name = QStringLiteral("test");
        return browserimport::look(p, browsercookies::now_ms()).cookies == 4;
    };
    const bool all = QTest::qWaitFor(
        [&] {
            return holds_session(chromiumProfile, browsercookies::Browser::Chromium) &&
                   holds_session(keyringProfile, browsercookies::Browser::Chromium) &&
                   holds_session(firefoxProfile, browsercookies::Browser::Firefox);
        },
        90000);
    if (!all) {
        qWarning("chromium: %s", chromium.output().right(2000).constData());
        qWarning("chromium with the keyring: %s", chromiumKeyring.output().right(2000).constData());
        qWarning("firefox: %s", firefox.output().right(2000).constData());
    }
    QVERIFY2(all, "the browsers did not keep the simulator's session within 90 s");
    QVERIFY(chromium.running());
    QVERIFY(chromiumKeyring.running());
    QVERIFY(firefox.running());
}

void TestBrowserImport::cleanupTestCase()
{
    chromium.stop();
    chromiumKeyring.stop();
    firefox.stop();
    keyringDaemon.stop();
    bus.stop();
}

void TestBrowserImport::cliImport_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("profile");
    QTest::newRow("chromium, its profile folder named")
        << "chromium"
        << "chromium-buyer" << QStringLiteral("/.config/chromium/Default");
    QTest::newRow("firefox, the newest of its profiles") << "firefox"
                                                         << "firefox-buyer" << QString();
    QTest::newRow("chromium, its data folder named") << "chromium"
                                                     << "chromium-buyer" << QStringLiteral("/.config/chromium");
    QTest::newRow("firefox, its profile folder named")
        << "firefox"
        << "firefox-buyer" << QStringLiteral("/.config/mozilla/firefox/q1test.default-esr");
}

void TestBrowserImport::cliImport()
{
    QFETCH(QString, from);
    QFETCH(QString, user);
    QFETCH(QString, profile);
    ScratchDir work;
    QStringList args{QStringLiteral("import"), QStringLiteral("--from"), from};
    if (!profile.isEmpty())
        args << QStringLiteral("--profile") << g_home + profile;
    const Ran imported = cli(args, work.path());
    QUORBEL_COMPARE_EXIT(imported, 0);
    QCOMPARE(imported.err, QString());
    const QString path = from == QLatin1String("chromium") ? chromiumProfile : firefoxProfile;
    QVERIFY2(imported.out.endsWith(QStringLiteral("导入 4 个 cookie 到 cookie.txt（%1）\n").arg(path)),
             qPrintable(imported.out));
    QVERIFY(imported.out.startsWith(QStringLiteral("已从") + (from == QLatin1String("chromium")
                                                                  ? QStringLiteral("Chromium 的配置")
                                                                  : QStringLiteral("Firefox 的配置“default-esr”"))));
    QCOMPARE(imported.out.count(u'\n'), 1);

    const QString file = work.file(cookiefile::kFileName);
    QCOMPARE(cookie_names(file), kSessionNames);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    // No value on the screen.
    for (const CookieMap::Entry &e : cookiefile::read(file).value())
        QVERIFY(!imported.out.contains(e.second));

    const Ran check = cli({QStringLiteral("check")}, work.path());
    QUORBEL_COMPARE_EXIT(check, 0);
    QCOMPARE(check.out, QStringLiteral("正常登陆状态!\n"));
    QCOMPARE(account_user(file), user); // that browser's own session
}

void TestBrowserImport::cliList()
{
    ScratchDir work;
    const Ran r = cli({QStringLiteral("import"), QStringLiteral("--list")}, work.path());
    QUORBEL_COMPARE_EXIT(r, 0);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    static const QRegularExpression line(
        QStringLiteral("^(\\S+) +(.+?) +4  (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d) +(/.*)$"));
    QStringList seen;
    for (const QString &l : lines) {
        const QRegularExpressionMatch m = line.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        seen << m.captured(1) + u' ' + m.captured(2) + u' ' + m.captured(4);
    }
    // Counted without asking the keyring, which this command does not reach.
    QCOMPARE(seen, (QStringList{QStringLiteral("firefox default-esr ") + firefoxProfile,
                                QStringLiteral("chromium Your Chromium ") + chromiumProfile,
                                QStringLiteral("chromium Your Chromium ") + keyringProfile}));
    QVERIFY(!work.exists(cookiefile::kFileName));
}

void TestBrowserImport::cliRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    const QString i = QStringLiteral("import");
    QTest::newRow("no browser") << QStringList{i} << 64
                                << QStringLiteral("请用 --from 指明浏览器（firefox|chromium|chrome|edge|brave）");
    QTest::newRow("unknown browser") << QStringList{i, QStringLiteral("--from"), QStringLiteral("opera")} << 64
                                     << QStringLiteral("没有浏览器“opera”，可选：firefox|chromium|chrome|edge|brave");
    QTest::newRow("list and from") << QStringList{i, QStringLiteral("--list"), QStringLiteral("--from=firefox")} << 64
                                   << QStringLiteral("--list 和 --from 只能选一个");
    QTest::newRow("a browser never used") << QStringList{i, QStringLiteral("--from"), QStringLiteral("edge")} << 2
                                          << QStringLiteral("没有找到 Microsoft Edge 的配置");
    QTest::newRow("no such folder") << QStringList{i, QStringLiteral("--from"), QStringLiteral("chrome"),
                                                   QStringLiteral("--profile"), QStringLiteral("no-such-folder")}
                                    << 2 << QStringLiteral("没有配置文件夹“no-such-folder”，请检查 --profile");
    QTest::newRow("Chromium's profile, named as Firefox's")
        << QStringList{i, QStringLiteral("--from"), QStringLiteral("firefox"), QStringLiteral("--profile"),
                       g_home + QStringLiteral("/.config/chromium/Default")}
        << 2 << QStringLiteral("这是 Chromium 的配置文件夹，请用 --from chromium");
    QTest::newRow("a profile without the platform's session")
        << QStringList{i, QStringLiteral("--from"), QStringLiteral("firefox"), QStringLiteral("--profile"),
                       QStringLiteral(".")}
        << 2 << QStringLiteral("中没有淘宝的登陆信息，请先在该浏览器中登陆淘宝");
}

void TestBrowserImport::cliRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    ScratchDir work;
    const Ran r = cli(args, work.path());
    QUORBEL_COMPARE_EXIT(r, code);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(r.err.count(u'\n'), 1);
    QVERIFY(!work.exists(cookiefile::kFileName));
}

void TestBrowserImport::window()
{
    ScratchDir work;
    MainWindow w;
    QCOMPARE(w.import_browser->text(), QStringLiteral("从浏览器导入登陆…"));
    QVERIFY(w.menu->actions().contains(w.import_browser));

    // The dialog, then the account check's box, each answered as a user would.
    QStringList rows;
    QString selected;
    bool importable = false;
    BoxSeen box;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<ImportDialog *>(modal)) {
            if (!rows.isEmpty() || dialog->busy())
                return; // imported, or its profiles still being read
            QTreeWidget *list = dialog->list();
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                QTreeWidgetItem *item = list->topLevelItem(r);
                rows << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
            }
            selected = list->currentItem() ? list->currentItem()->text(0) : QString();
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                if (list->topLevelItem(r)->text(0) == QLatin1String("Firefox"))
                    list->setCurrentItem(list->topLevelItem(r));
            }
            importable = dialog->importButton()->isEnabled();
            dialog->importButton()->click();
        } else if (auto *message = qobject_cast<QMessageBox *>(modal)) {
            if (box.shown)
                return;
            box.shown = true;
            box.title = message->windowTitle();
            box.text = message->text();
            for (QAbstractButton *b : message->buttons())
                box.buttons << b->text();
            message->button(QMessageBox::Yes)->click();
        }
    });
    poll.start(20);
    w.import_browser->trigger(); // returns once the dialog and the box are closed
    poll.stop();

    QCOMPARE(rows, (QStringList{QStringLiteral("Firefox|default-esr|4"), QStringLiteral("Chromium|Your Chromium|4"),
                                QStringLiteral("Chromium|Your Chromium|4")}));
    QVERIFY(!selected.isEmpty()); // the newest session is chosen to begin with
    QVERIFY(importable);
    QVERIFY(box.shown);
    QCOMPARE(box.title, QStringLiteral("账号状态"));
    QCOMPARE(box.text, QStringLiteral("正常登陆状态!"));
    QCOMPARE(cookie_names(work.file(cookiefile::kFileName)), kSessionNames);
    QCOMPARE(account_user(work.file(cookiefile::kFileName)), QStringLiteral("firefox-buyer"));
    QVERIFY2(w.textBrowser->toPlainText().contains(
                 QStringLiteral("已从Firefox 的配置“default-esr”导入 4 个 cookie 到 cookie.txt")),
             qPrintable(w.textBrowser->toPlainText()));
}

void TestBrowserImport::windowProfileWithoutSession()
{
    // A Chromium profile that has never seen the platform, and one whose
    // store is damaged: listed, greyed, not importable, each saying why.
    const QString data = g_home + QStringLiteral("/.config/chromium");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/Profile 7")));
    QVERIFY(QDir().mkpath(data + QStringLiteral("/Profile 8/Network")));
    QVERIFY(storefixtures::write_bytes(data + QStringLiteral("/Profile 8/Network/Cookies"), QByteArray(8192, 'x')));
    ScratchDir work;
    ImportDialog dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
    QTreeWidget *list = dialog.list();
    QTreeWidgetItem *empty = nullptr, *damaged = nullptr;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        if (list->topLevelItem(r)->text(1) == QLatin1String("Profile 7"))
            empty = list->topLevelItem(r);
        if (list->topLevelItem(r)->text(1) == QLatin1String("Profile 8"))
            damaged = list->topLevelItem(r);
    }
    QVERIFY(empty && damaged);
    QCOMPARE(empty->text(2), QStringLiteral("0"));
    QCOMPARE(empty->foreground(0).color(), list->palette().color(QPalette::Disabled, QPalette::Text));
    list->setCurrentItem(empty);
    QVERIFY(!dialog.importButton()->isEnabled());
    QCOMPARE(dialog.failure(), QStringLiteral("Chromium 的配置“Profile 7”中没有淘宝的登陆信息，请先在该浏览器中登陆淘宝"
                                              "（刚登陆的请等半分钟再导入）"));
    dialog.import_selected();
    QVERIFY(!dialog.busy());
    QVERIFY(!work.exists(cookiefile::kFileName));

    const QString reason =
        QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：文件已损坏或不是 SQLite 数据库，"
                       "请稍后重试，或换一个配置");
    QCOMPARE(damaged->text(2), QStringLiteral("无法读取"));
    QCOMPARE(damaged->foreground(0).color(), list->palette().color(QPalette::Disabled, QPalette::Text));
    QCOMPARE(damaged->toolTip(1), reason);
    list->setCurrentItem(damaged);
    QVERIFY(!dialog.importButton()->isEnabled());
    QCOMPARE(dialog.failure(), reason);
    QVERIFY(QDir(data + QStringLiteral("/Profile 7")).removeRecursively());
    QVERIFY(QDir(data + QStringLiteral("/Profile 8")).removeRecursively());
}

// "取消" while a profile's store is read for the import: the import stops,
// cookie.txt stays as it was, and the dialog closes.
void TestBrowserImport::windowCancelled()
{
    const QString profile = g_home + QStringLiteral("/.config/chromium/Profile 9");
    QVERIFY(QDir().mkpath(profile + QStringLiteral("/Network")));
    {
        // The platform's session among 700,000 cookies of other sites: slow to read.
        const QString host = QStringLiteral(".") + the_simulator().domain();
        const QByteArray value = QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Sha256) + "s";
        storefixtures::Db db(profile + QStringLiteral("/Network/Cookies"));
        QVERIFY(db.exec("CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES ('version', '24'); "
                        "CREATE TABLE cookies(creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT, "
                        "encrypted_value BLOB, path TEXT, expires_utc INTEGER)"));
        QVERIFY(db.exec("INSERT INTO cookies WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "700000) SELECT i, '.example.com', 'c' || i, 'v', x'', '/', 0 FROM n"));
        QVERIFY(db.insert("INSERT INTO cookies VALUES (?, ?, 'cookie2', '', ?, '/', 0)",
                          {storefixtures::browser_us(browsercookies::now_ms() - 1000), host,
                           QVariant(QByteArray("v10") + storefixtures::encrypt("peanuts", value))}));
    }
    ScratchDir work;
    work.write(cookiefile::kFileName, "[{'name': 'cookie2', 'value': 'kept'}]");
    ImportDialog dialog;
    QStringList messages;
    connect(&dialog, &ImportDialog::message, [&](const QString &line) { messages << line; });
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
    QTreeWidget *list = dialog.list();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        if (list->topLevelItem(r)->text(1) == QLatin1String("Profile 9"))
            list->setCurrentItem(list->topLevelItem(r));
    }
    QCOMPARE(list->currentItem()->text(1), QStringLiteral("Profile 9"));
    QVERIFY(dialog.importButton()->isEnabled());
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    QVERIFY(dialog.busy());
    QVERIFY(!dialog.importButton()->isEnabled());
    QTest::qWait(100);
    QVERIFY2(dialog.busy(), "the import ended before 取消: the store reads too fast");
    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    qInfo("stopped in %lld ms", stopping.elapsed());
    QVERIFY(!dialog.busy());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(messages, QStringList{QStringLiteral("已取消导入，未更改 cookie.txt")});
    QCOMPARE(work.read(cookiefile::kFileName), QByteArray("[{'name': 'cookie2', 'value': 'kept'}]"));
    QVERIFY(QDir(profile).removeRecursively());
}

// A relative --profile is taken from the folder the command was typed in, not from --dir's.
void TestBrowserImport::cliRelativeProfile()
{
    ScratchDir work;
    QProcess p;
    p.setProcessEnvironment(BrowserProcess::environment(g_home, QString()));
    p.setWorkingDirectory(g_home);
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            {QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), work.path(), QStringLiteral("import"),
             QStringLiteral("--from"), QStringLiteral("chromium"), QStringLiteral("--profile"),
             QStringLiteral(".config/chromium/Default")});
    const Ran r = finish(p, 60000);
    QUORBEL_COMPARE_EXIT(r, 0);
    QVERIFY2(r.out.endsWith(QStringLiteral("导入 4 个 cookie 到 cookie.txt（%1）\n").arg(chromiumProfile)),
             qPrintable(r.out));
    QCOMPARE(account_user(work.file(cookiefile::kFileName)), QStringLiteral("chromium-buyer"));
}

void TestBrowserImport::keyring()
{
    ScratchDir work;
    const QStringList args{QStringLiteral("import"), QStringLiteral("--from"), QStringLiteral("chromium"),
                           QStringLiteral("--profile"), keyringProfile};
    // Outside the desktop's session the keyring cannot be reached: said so, nothing written.
    Ran r = cli(args, work.path());
    QUORBEL_COMPARE_EXIT(r, 2);
    QCOMPARE(r.err, QStringLiteral("无法解密 Chromium 的 cookie：它们由桌面的钥匙环加密，而这里没有运行钥匙环服务，"
                                   "请在登陆了桌面的会话中导入\n"));
    QVERIFY(!work.exists(cookiefile::kFileName));

    // In the session, with the keyring open.
    r = cli(args, work.path(), busAddress);
    QUORBEL_COMPARE_EXIT(r, 0);
    QVERIFY2(r.out.contains(QStringLiteral("导入 4 个 cookie 到 cookie.txt")), qPrintable(r.out));
    QCOMPARE(account_user(work.file(cookiefile::kFileName)), QStringLiteral("keyring-buyer"));
    QCOMPARE(cli({QStringLiteral("check")}, work.path()).out, QStringLiteral("正常登陆状态!\n"));

    // The keyring locked: said so at once, without a password prompt, and the
    // session imported before stays.
    QProcess lock;
    lock.setProcessEnvironment(BrowserProcess::environment(g_home, busAddress));
    lock.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                         QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                                         QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                                         QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                         QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
    QVERIFY(lock.waitForFinished(10000));
    QCOMPARE(lock.exitCode(), 0);
    const QByteArray before = work.read(cookiefile::kFileName);
    QElapsedTimer timer;
    timer.start();
    r = cli(args, work.path(), busAddress);
    QVERIFY(timer.elapsed() < 10000);
    QUORBEL_COMPARE_EXIT(r, 2);
    QCOMPARE(
        r.err,
        QStringLiteral("无法解密 Chromium 的 cookie：钥匙环已锁定，请先解锁钥匙环（例如启动一次 Chromium）后再导入\n"));
    QCOMPARE(work.read(cookiefile::kFileName), before);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestBrowserImport, false)
#include "tst_browserimport.moc"
