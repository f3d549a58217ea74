// The readers of the browsers' cookie stores, over small stores made here:
// Chromium-family databases (v10, v11 under a known keyring password, values
// with and without their host's hash, schemes no reader knows), Firefox's
// database and session files, damaged and locked stores, empty profiles; the
// rule that picks the session; where profiles are found; the import into
// cookie.txt; the keyring where none runs.

#include "platform.h"
#include "session/browserimport.h"
#include "session/chromiumstore.h"
#include "session/cookiefile.h"
#include "session/firefoxstore.h"
#include "session/importworker.h"
#include "session/keyring.h"
#include "storefixtures.h"
#include "testsupport.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <lz4.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

using browsercookies::Browser;
using browsercookies::StoredCookie;

namespace {

// A moment well after the fixtures' cookies were set, and before most expire.
constexpr qint64 kNow = 1800000000000LL; // 2027-01-15
constexpr qint64 kHour = 3600 * 1000;
using namespace storefixtures;

void make_chromium_profile(const QString &profile, int version, const ChromeCookies &cookies, bool network = true)
{
    QVERIFY(make_chromium_store(profile, version, cookies, network));
}

void make_firefox_db(const QString &profile, int schema, const QVector<FoxCookie> &cookies, Db **keepOpen = nullptr)
{
    QVERIFY(make_firefox_store(profile, schema, cookies, keepOpen));
}

void write_file(const QString &path, const QByteArray &bytes, qint64 mtimeMs = 0)
{
    QVERIFY(write_bytes(path, bytes, mtimeMs));
}

browsercookies::Keyring known_keyring(int *asked = nullptr)
{
    return [asked](Browser, const browsercookies::Stop &) {
        if (asked)
            ++*asked;
        browsercookies::KeyringAnswer a;
        a.ok = true;
        a.password = kKeyringPassword;
        return a;
    };
}

browsercookies::Keyring failing_keyring(int *asked = nullptr)
{
    return [asked](Browser, const browsercookies::Stop &) {
        if (asked)
            ++*asked;
        browsercookies::KeyringAnswer a;
        a.error = QStringLiteral("钥匙环已锁定，请先解锁");
        return a;
    };
}

// "name=value;…" of the cookies a session takes.
QString session_text(const QVector<StoredCookie> &cookies, qint64 now = kNow)
{
    QStringList parts;
    for (const StoredCookie &c : browsercookies::choose(cookies, now))
        parts << QString::fromUtf8(c.name + '=' + c.value);
    return parts.join(u';');
}

browsercookies::Profile chrome_profile(const QString &path, Browser browser = Browser::Chromium)
{
    browsercookies::Profile p;
    p.browser = browser;
    p.path = path;
    p.name = QFileInfo(path).fileName();
    return p;
}

const QString kDomain = QStringLiteral("taobao.com");

browsercookies::StoreRead read_chrome(const browsercookies::Profile &profile, browsercookies::Values values,
                                      const browsercookies::Keyring &keyring)
{
    return chromiumstore::read(profile, kDomain, values, keyring, browsercookies::Budget());
}

QVector<browserimport::Found> look_all(const QVector<browsercookies::Profile> &profiles, qint64 now)
{
    QVector<browserimport::Found> found;
    for (const browsercookies::Profile &p : profiles)
        found << browserimport::look(p, now);
    return found;
}

browsercookies::StoreRead read_fox(const QString &profileDir)
{
    browsercookies::Profile p;
    p.path = profileDir;
    p.name = QFileInfo(profileDir).fileName();
    return firefoxstore::read(p, kDomain, browsercookies::Budget());
}

// The words of a message that are neither Chinese nor names it must use
// (the browsers, their files and formats, cookie names).
QString foreign_words(QString message)
{
    for (const char *name :
         {"Google Chrome", "Microsoft Edge", "Chromium", "Firefox", "Brave", "Network/Cookies", "Cookies",
          "cookies.sqlite", "recovery.jsonlz4", "sessionstore.jsonlz4", "mozLz4", "SQLite", "Safe Storage", "cookie2"})
        message.remove(QLatin1String(name));
    return english_words(message);
}

// ---- The command-line program ------------------------------------------------

// What quorbel-cli gave when it ended.
struct Child
{
    int code = -1; // its exit status; -1 when it was killed
    QString out, err;
    qint64 ms = 0;      // from its start to its end
    qint64 cpuMs = 0;   // the processor time it took (a busy machine does not stretch it)
    qint64 peakKiB = 0; // the most memory it held at once (resident)
};

// The environment of the program: `home` as HOME, `tmp` as the temporary
// folder, no display, no configuration folder of the test's own user.
QList<QByteArray> environment_for(const QString &home, const QString &tmp)
{
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray v(*e);
        bool dropped = false;
        for (const char *name : {"HOME=", "TMPDIR=", "XDG_CONFIG_HOME=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                 "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="})
            dropped = dropped || v.startsWith(name);
        if (!dropped)
            env << v;
    }
    return env << "HOME=" + QFile::encodeName(home) << "TMPDIR=" + QFile::encodeName(tmp);
}

// Runs quorbel-cli in `cwd` to its end (killed after `limitMs`), and
// measures it: the time it took and the memory it held. The memory comes
// from wait4() in a small process that starts it: a program started
// straight from this large one would count this one's memory as its own.
Child run_cli(const QStringList &args, const QString &cwd, const QString &home, const QString &tmp, int limitMs = 60000)
{
    static const QString measure = QStringLiteral(
        "import os, subprocess, sys\n"
        "child = subprocess.Popen(sys.argv[2:])\n"
        "_, status, usage = os.wait4(child.pid, 0)\n"
        "open(sys.argv[1], 'w').write('%d %d' % (usage.ru_maxrss, 1000 * (usage.ru_utime + usage.ru_stime)))\n"
        "sys.exit(os.waitstatus_to_exitcode(status) % 256)\n");
    Child child;
    QTemporaryDir outputs;
    const QString peak = outputs.filePath(QStringLiteral("peak"));
    QProcess p;
    QProcessEnvironment env;
    for (const QByteArray &v : environment_for(home, tmp))
        env.insert(QString::fromUtf8(v.left(v.indexOf('='))), QString::fromUtf8(v.mid(v.indexOf('=') + 1)));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"), measure, peak, QStringLiteral(QUORBEL_CLI)} + args);
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished();
    }
    child.ms = timer.elapsed();
    child.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    child.out = QString::fromUtf8(p.readAllStandardOutput());
    child.err = QString::fromUtf8(p.readAllStandardError());
    QFile f(peak);
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> figures = f.readAll().split(' ');
        child.peakKiB = figures.value(0).toLongLong();
        child.cpuMs = figures.value(1).toLongLong();
    }
    return child;
}

QString fingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()) +
           QString::number(f.permissions(), 16);
}

// A table of rows `count` long, made in one statement.
QByteArray rows(int count, const QByteArray &select)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(count) +
           ") " + select;
}

const QByteArray kFoxTable = "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL "
                             "DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed "
                             "INTEGER, creationTime INTEGER)";
const QByteArray kFoxInsert = "INSERT INTO moz_cookies (name, value, host, path, expiry, creationTime) ";

} // namespace

Q_DECLARE_METATYPE(storefixtures::ChromeCookies)
Q_DECLARE_METATYPE(QVector<StoredCookie>)

class TestBrowserStores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void platformHosts_data();
    void platformHosts();
    void choose_data();
    void choose();

    void chromium_data();
    void chromium();
    void chromiumKeyringOnlyWhenNeeded();
    void chromiumLockedAndCorrupt();
    void chromiumOldDatabaseBesideNew();

    void firefox();
    void firefoxLockedStoreWithLog();
    void firefoxExpiry_data();
    void firefoxExpiry();
    void firefoxDamaged_data();
    void firefoxDamaged();

    void profiles();
    void profilesAt();

    void importWritesCookieFile();
    void importNothing();
    void keyringNotRunning_data();
    void keyringNotRunning();

    void oneFolderReadOnce();
    void otherBrowsersFolder_data();
    void otherBrowsersFolder();
    void stoppedAtEveryStep_data();
    void stoppedAtEveryStep();
    void liveWriter();
    void hostileStores_data();
    void hostileStores();
    void interrupted_data();
    void interrupted();
    void pathsAsTyped();
    void leftCopiesRemoved();

private:
    QTemporaryDir dir;
    QString fresh(const QString &name) const
    {
        const QString path = dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }
};

void TestBrowserStores::initTestCase() { QVERIFY(dir.isValid()); }

void TestBrowserStores::platformHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("platform");
    QTest::newRow("the domain") << "taobao.com" << true;
    QTest::newRow("the domain's cookie") << ".taobao.com" << true;
    QTest::newRow("a host below") << "i.taobao.com" << true;
    QTest::newRow("two levels below") << ".h5api.m.taobao.com" << true;
    QTest::newRow("upper case") << "Login.TAOBAO.com" << true;
    QTest::newRow("a name ending alike") << "nottaobao.com" << false;
    QTest::newRow("the domain inside another") << "taobao.com.example.cn" << false;
    QTest::newRow("another platform") << ".tmall.com" << false;
    QTest::newRow("the domain's parent") << ".com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBrowserStores::platformHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, platform);
    QCOMPARE(platform::is_platform_host(host, kDomain), platform);
}

void TestBrowserStores::choose_data()
{
    QTest::addColumn<QVector<StoredCookie>>("cookies");
    QTest::addColumn<QString>("session");
    const auto c = [](const char *host, const char *name, const char *value, qint64 created, qint64 expires = 0,
                      const char *path = "/") {
        return StoredCookie{name, value, QString::fromLatin1(host), QString::fromLatin1(path), created, expires};
    };
    QTest::newRow("session and lasting cookies, in the order they were set")
        << QVector<StoredCookie>{c(".taobao.com", "b", "2", 20), c(".taobao.com", "a", "1", 10, kNow + kHour)}
        << "a=1;b=2";
    QTest::newRow("expired left out") << QVector<StoredCookie>{c(".taobao.com", "gone", "x", 1, kNow - 1),
                                                               c(".taobao.com", "now", "x", 2, kNow),
                                                               c(".taobao.com", "kept", "y", 3, kNow + 1)}
                                      << "kept=y";
    QTest::newRow("the more specific host wins, though older")
        << QVector<StoredCookie>{c("i.taobao.com", "t", "host", 1), c(".taobao.com", "t", "domain", 9)} << "t=host";
    QTest::newRow("a host-only cookie over the same host's domain cookie")
        << QVector<StoredCookie>{c(".i.taobao.com", "t", "domain", 9), c("i.taobao.com", "t", "host", 1)} << "t=host";
    QTest::newRow("the longer path") << QVector<StoredCookie>{c(".taobao.com", "t", "root", 9),
                                                              c(".taobao.com", "t", "deep", 1, 0, "/my")}
                                     << "t=deep";
    QTest::newRow("the newest among equals")
        << QVector<StoredCookie>{c(".taobao.com", "t", "old", 1), c(".taobao.com", "t", "new", 5),
                                 c(".taobao.com", "t", "middle", 3)}
        << "t=new";
    QTest::newRow("an expired specific one does not win")
        << QVector<StoredCookie>{c("i.taobao.com", "t", "stale", 1, kNow - 1), c(".taobao.com", "t", "live", 2)}
        << "t=live";
    QTest::newRow("nothing") << QVector<StoredCookie>{} << "";
}

void TestBrowserStores::choose()
{
    QFETCH(QVector<StoredCookie>, cookies);
    QFETCH(QString, session);
    QCOMPARE(session_text(cookies), session);
}

void TestBrowserStores::chromium_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<ChromeCookies>("cookies");
    QTest::addColumn<QString>("session"); // what is taken, or
    QTest::addColumn<QString>("error");   // the start of the failure's line

    const qint64 t = kNow - 10 * kHour;
    const ChromeCookies mixed = {
        {QStringLiteral(".taobao.com"), "cookie2", "s1", t, 0},
        {QStringLiteral(".taobao.com"), "_tb_token_", "tok", t + 1, 0},
        {QStringLiteral(".taobao.com"), "_m_h5_tk", "h5_1800000000000", t + 2, kNow + kHour},
        {QStringLiteral(".taobao.com"), "old", "gone", t + 3, kNow - kHour},
        {QStringLiteral(".tmall.com"), "cookie2", "other-platform", t + 4, 0},
        {QStringLiteral("nottaobao.com"), "x", "y", t + 5, 0},
        {QStringLiteral("login.taobao.com"), "_tb_token_", "specific", t - 5, 0},
        {QStringLiteral(".taobao.com"), "dup", "older", t + 6, 0},
        {QStringLiteral(".taobao.com"), "dup", "newer", t + 7, 0},
        {QStringLiteral(".taobao.com"), "cna", "partitioned", t + 8, 0, Scheme::V10, QStringLiteral("https://b.com")},
    };
    const QString mixedSession = QStringLiteral("_tb_token_=specific;cookie2=s1;_m_h5_tk=h5_1800000000000;dup=newer");
    const QString none;

    QTest::newRow("v10 with the host's hash") << 24 << mixed << mixedSession << none;
    QTest::newRow("v10 before the host's hash") << 23 << mixed << mixedSession << none;
    ChromeCookies v11 = mixed;
    for (ChromeCookie &c : v11)
        c.scheme = Scheme::V11;
    QTest::newRow("v11 under the keyring's password") << 24 << v11 << mixedSession << none;
    QTest::newRow("kept in clear") << 24
                                   << ChromeCookies{{QStringLiteral(".taobao.com"), "cookie2", "plain", t, 0,
                                                     Scheme::Clear}}
                                   << QStringLiteral("cookie2=plain") << none;
    QTest::newRow("Chinese and symbols in a value")
        << 24 << ChromeCookies{{QStringLiteral(".taobao.com"), "nick", "买家\"'\\;", t, 0}}
        << QStringLiteral("nick=买家\"'\\;") << none;
    QTest::newRow("a scheme nobody knows")
        << 24 << ChromeCookies{mixed.at(0), {QStringLiteral(".taobao.com"), "t2", "v-secret", t, 0, Scheme::Unknown}}
        << none
        << QStringLiteral(
               "无法读取 Chromium 的 cookie（Network/Cookies）：cookie“t2”的加密格式无法识别（不是 v10 或 v11）");
    QTest::newRow("a wrong keyring password")
        << 24 << ChromeCookies{{QStringLiteral(".taobao.com"), "cookie2", "s1", t, 0, Scheme::WrongKey}} << none
        << QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：cookie“cookie2”无法解密");
    QTest::newRow("the hash of another host")
        << 24 << ChromeCookies{{QStringLiteral(".taobao.com"), "cookie2", "s1", t, 0, Scheme::OtherHostHash}} << none
        << QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：cookie“cookie2”解密后不属于它的网站");
    QTest::newRow("other sites' strange values are never decrypted")
        << 24
        << ChromeCookies{mixed.at(0),
                         {QStringLiteral(".example.com"), "x", "y", t, 0, Scheme::Unknown},
                         {QStringLiteral(".example.com"), "z", "y", t, 0, Scheme::WrongKey}}
        << QStringLiteral("cookie2=s1") << none;
    QTest::newRow("no platform cookie") << 24 << ChromeCookies{{QStringLiteral(".example.com"), "cookie2", "s1", t, 0}}
                                        << QString() << none;
}

void TestBrowserStores::chromium()
{
    QFETCH(int, version);
    QFETCH(ChromeCookies, cookies);
    QFETCH(QString, session);
    QFETCH(QString, error);
    const QString profile = fresh(QStringLiteral("chromium/Default"));
    make_chromium_profile(profile, version, cookies);
    const browsercookies::StoreRead read =
        read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring());
    if (error.isEmpty()) {
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(session_text(read.cookies), session);
    } else {
        QVERIFY(!read.ok);
        QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
        QVERIFY(read.cookies.isEmpty());
        QVERIFY(!read.error.contains(u'\n'));
        QCOMPARE(foreign_words(read.error), QString());
        for (const ChromeCookie &c : cookies)
            QVERIFY(!read.error.contains(QString::fromUtf8(c.value)));
    }
}

void TestBrowserStores::chromiumKeyringOnlyWhenNeeded()
{
    const QString profile = fresh(QStringLiteral("keyring/Default"));
    const qint64 t = kNow - kHour;
    make_chromium_profile(profile, 24,
                          {{QStringLiteral(".taobao.com"), "cookie2", "s1", t, 0, Scheme::V11},
                           {QStringLiteral(".taobao.com"), "_tb_token_", "tok", t + 1, 0, Scheme::V11},
                           {QStringLiteral(".taobao.com"), "cna", "c", t + 2, 0, Scheme::V10}});
    // Counting needs no value: the keyring is not asked, even where it would fail.
    int asked = 0;
    browsercookies::StoreRead read =
        read_chrome(chrome_profile(profile), browsercookies::Values::Count, failing_keyring(&asked));
    QVERIFY(read.ok);
    QCOMPARE(read.cookies.size(), 3);
    QCOMPARE(asked, 0);
    // Decrypting asks once for all of the profile's v11 values.
    read = read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring(&asked));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=s1;_tb_token_=tok;cna=c"));
    QCOMPARE(asked, 1);
    // The keyring's own line, when it cannot give the password.
    read = read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, failing_keyring());
    QVERIFY(!read.ok);
    QCOMPARE(read.error, QStringLiteral("钥匙环已锁定，请先解锁"));
}

void TestBrowserStores::chromiumLockedAndCorrupt()
{
    const qint64 t = kNow - kHour;
    const QString profile = fresh(QStringLiteral("locked/Default"));
    make_chromium_profile(profile, 24, {{QStringLiteral(".taobao.com"), "cookie2", "s1", t, 0}});
    {
        // The browser holds the database locked, with a change under way in its
        // journal: the store is read all the same, without the unfinished change.
        Db browser(profile + QStringLiteral("/Network/Cookies"));
        QVERIFY(browser.exec("BEGIN EXCLUSIVE; DELETE FROM cookies;"));
        QVERIFY(QFileInfo(profile + QStringLiteral("/Network/Cookies-journal")).size() > 0);
        const browsercookies::StoreRead read =
            read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring());
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=s1"));
        QVERIFY(browser.exec("ROLLBACK"));
    }
    // Not a database at all.
    write_file(profile + QStringLiteral("/Network/Cookies"), QByteArray(8192, 'x'));
    browsercookies::StoreRead read =
        read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring());
    QVERIFY(!read.ok);
    QCOMPARE(read.error, QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：文件已损坏或不是 SQLite "
                                        "数据库，请稍后重试，或换一个配置"));
    // A database without the browser's table.
    QFile::remove(profile + QStringLiteral("/Network/Cookies"));
    Db(profile + QStringLiteral("/Network/Cookies")).exec("CREATE TABLE other(x)");
    read = read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring());
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains(QStringLiteral("数据库中没有可读的 cookie 表")), qPrintable(read.error));
    // An empty profile: nothing there, and nothing wrong.
    const QString empty = fresh(QStringLiteral("empty/Default"));
    read = read_chrome(chrome_profile(empty), browsercookies::Values::Decrypt, known_keyring());
    QVERIFY(read.ok);
    QVERIFY(read.cookies.isEmpty());
}

void TestBrowserStores::chromiumOldDatabaseBesideNew()
{
    // A browser that moved its store into Network/ leaves the old one; the new one counts.
    const QString profile = fresh(QStringLiteral("moved/Default"));
    make_chromium_profile(profile, 20, {{QStringLiteral(".taobao.com"), "cookie2", "old", kNow - 9 * kHour, 0}}, false);
    make_chromium_profile(profile, 24, {{QStringLiteral(".taobao.com"), "cookie2", "new", kNow - kHour, 0}});
    QCOMPARE(chromiumstore::cookie_database(profile), profile + QStringLiteral("/Network/Cookies"));
    const browsercookies::StoreRead read =
        read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring());
    QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=new"));
    QFile::remove(profile + QStringLiteral("/Network/Cookies"));
    QCOMPARE(
        session_text(read_chrome(chrome_profile(profile), browsercookies::Values::Decrypt, known_keyring()).cookies),
        QStringLiteral("cookie2=old"));
}

void TestBrowserStores::firefox()
{
    const QString profile = fresh(QStringLiteral("firefox/abc.default-esr"));
    const qint64 t = kNow - 10 * kHour;
    make_firefox_db(
        profile, 17,
        {{QStringLiteral(".taobao.com"), "_m_h5_tk", "h5", t, kNow + kHour, QString()},
         {QStringLiteral(".taobao.com"), "expired", "x", t, kNow - kHour, QString()},
         {QStringLiteral(".taobao.com"), "container", "x", t, kNow + kHour, QStringLiteral("^userContextId=2")},
         {QStringLiteral(".example.com"), "cookie2", "other", t, kNow + kHour, QString()},
         // Set earlier than the session file was written: the session file's value is newer.
         {QStringLiteral(".taobao.com"), "_tb_token_", "from-db", t, kNow + kHour, QString()},
         // Set after it: the database's value is newer.
         {QStringLiteral(".taobao.com"), "cna", "from-db", kNow - kHour, kNow + kHour, QString()}});
    // The running browser's session file, written two hours ago, and one a
    // closed browser left behind, older still.
    write_file(profile + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"),
               moz_lz4(session_json({{"cookie2", "s1"}, {"_tb_token_", "from-session"}, {"cna", "from-session"}},
                                    QStringLiteral(".taobao.com"))),
               kNow - 2 * kHour);
    write_file(profile + QStringLiteral("/sessionstore.jsonlz4"),
               moz_lz4(session_json({{"cookie2", "stale"}, {"closed", "c"}}, QStringLiteral(".taobao.com"))),
               kNow - 5 * kHour);
    const browsercookies::StoreRead read = read_fox(profile);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies),
             QStringLiteral("_m_h5_tk=h5;closed=c;_tb_token_=from-session;cookie2=s1;cna=from-db"));

    // Cookies of another container in the session file stay there.
    write_file(profile + QStringLiteral("/sessionstore.jsonlz4"),
               moz_lz4(session_json({{"other", "o"}}, QStringLiteral(".taobao.com"), 3)), kNow - 5 * kHour);
    QVERIFY(!session_text(read_fox(profile).cookies).contains(QStringLiteral("other")));

    // A profile with neither store holds nothing; one with only a session file holds that.
    const QString empty = fresh(QStringLiteral("firefox/empty.default"));
    QVERIFY(read_fox(empty).ok);
    QVERIFY(read_fox(empty).cookies.isEmpty());
    write_file(empty + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"),
               moz_lz4(session_json({{"cookie2", "only"}}, QStringLiteral("i.taobao.com"))));
    QCOMPARE(session_text(read_fox(empty).cookies, browsercookies::now_ms()), QStringLiteral("cookie2=only"));
}

void TestBrowserStores::firefoxLockedStoreWithLog()
{
    // A running Firefox keeps cookies.sqlite open, its newest rows in the
    // write-ahead log: they are read from the copy of both.
    const QString profile = fresh(QStringLiteral("firefox/running.default"));
    Db *browser = nullptr;
    make_firefox_db(profile, 17, {{QStringLiteral(".taobao.com"), "_m_h5_tk", "first", kNow - kHour, kNow + kHour, {}}},
                    &browser);
    QVERIFY(browser->exec("PRAGMA wal_autocheckpoint = 0; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                          "UPDATE moz_cookies SET value = 'committed'; COMMIT; BEGIN EXCLUSIVE;"));
    QVERIFY(browser->insert("UPDATE moz_cookies SET value = ?", {QStringLiteral("not committed")}));
    QVERIFY(QFileInfo(profile + QStringLiteral("/cookies.sqlite-wal")).size() > 0);
    const browsercookies::StoreRead read = read_fox(profile);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies), QStringLiteral("_m_h5_tk=committed"));
    QVERIFY(browser->exec("COMMIT"));
    delete browser;
}

void TestBrowserStores::firefoxExpiry_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<qint64>("expiry"); // as the store keeps it
    QTest::addColumn<bool>("live");
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 seconds = kNow / 1000;
    // Before schema 16 expiries were seconds; read as milliseconds they would all be long past.
    QTest::newRow("seconds, an hour ahead") << 15 << seconds + 3600 << true;
    QTest::newRow("seconds, an hour past") << 15 << seconds - 3600 << false;
    QTest::newRow("seconds, \"never\" as the largest number") << 15 << max << true;
    QTest::newRow("seconds, just beyond what ms can count") << 15 << max / 1000 + 1 << true;
    QTest::newRow("seconds, the largest that ms can count") << 15 << max / 1000 << true;
    QTest::newRow("seconds, 0") << 15 << qint64(0) << false;
    QTest::newRow("seconds, the smallest number") << 15 << std::numeric_limits<qint64>::min() << false;
    QTest::newRow("ms, an hour ahead") << 17 << kNow + kHour << true;
    QTest::newRow("ms, an hour past") << 17 << kNow - kHour << false;
    QTest::newRow("ms, \"never\"") << 17 << max << true;
    QTest::newRow("ms, before 1970") << 17 << qint64(-5) << false;
}

void TestBrowserStores::firefoxExpiry()
{
    QFETCH(int, schema);
    QFETCH(qint64, expiry);
    QFETCH(bool, live);
    const QString profile = fresh(QStringLiteral("firefox/expiry.default"));
    make_firefox_db(profile, schema, {{QStringLiteral(".taobao.com"), "cookie2", "s", kNow - kHour, kNow, {}}});
    QVERIFY(Db(profile + QStringLiteral("/cookies.sqlite"))
                .exec("UPDATE moz_cookies SET expiry = " + QByteArray::number(expiry)));
    const browsercookies::StoreRead read = read_fox(profile);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.cookies.size(), 1);
    QCOMPARE(session_text(read.cookies), live ? QStringLiteral("cookie2=s") : QString());
}

void TestBrowserStores::firefoxDamaged_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray good = moz_lz4(session_json({{"cookie2", "s1"}}, QStringLiteral(".taobao.com")));
    const QString recovery = QStringLiteral("sessionstore-backups/recovery.jsonlz4");
    QByteArray bigger = good;
    bigger[8] = char(bigger[8] + 1);
    QByteArray huge = good;
    huge[11] = char(0x7f);
    QTest::newRow("not a database") << "cookies.sqlite" << QByteArray(4096, '\0') + "x"
                                    << "无法读取 Firefox 的 cookie（cookies.sqlite）：文件已损坏或不是 SQLite 数据库";
    QTest::newRow("another magic")
        << recovery << QByteArray("mozLz41\0", 8) + good.mid(8)
        << "无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件不是 Firefox 的 mozLz4 格式";
    QTest::newRow("cut short") << recovery << good.left(good.size() - 5)
                               << "无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件已损坏";
    QTest::newRow("a size that does not match")
        << recovery << bigger << "无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件已损坏";
    QByteArray claims = good;
    claims[10] = char(0x40); // 4 MiB more than its block can unpack to
    QTest::newRow("a size its block cannot hold")
        << recovery << claims << "无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件声称的大小异常";
    QTest::newRow("an absurd size") << recovery << huge
                                    << "无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件声称的大小异常";
    QTest::newRow("not JSON") << "sessionstore.jsonlz4" << moz_lz4("{\"cookies\": [")
                              << "无法读取 Firefox 的 cookie（sessionstore.jsonlz4）：会话文件不是完整的 JSON";
    QTest::newRow("too short for a header")
        << recovery << QByteArray("mozLz40") << "会话文件不是 Firefox 的 mozLz4 格式";
}

void TestBrowserStores::firefoxDamaged()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString profile = fresh(QStringLiteral("firefox/damaged.default"));
    write_file(profile + u'/' + file, bytes);
    const browsercookies::StoreRead read = read_fox(profile);
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains(error), qPrintable(read.error));
    QVERIFY(read.error.endsWith(QStringLiteral("请稍后重试，或换一个配置")));
    QCOMPARE(foreign_words(read.error), QString());
}

void TestBrowserStores::profiles()
{
    const QString home = fresh(QStringLiteral("home"));
    const browsercookies::Places places{home, home + QStringLiteral("/.config")};
    // Firefox: the desktop's configuration folder and the old one list the same profile once.
    const QString newer = home + QStringLiteral("/.config/mozilla/firefox");
    QDir().mkpath(newer + QStringLiteral("/a1.default-esr"));
    QDir().mkpath(home + QStringLiteral("/elsewhere/work"));
    write_file(
        newer + QStringLiteral("/profiles.ini"),
        "[Profile1]\nName=default\nIsRelative=1\nPath=gone.default\nDefault=1\n\n"
        "[Profile0]\nName=default-esr\nIsRelative=1\nPath=a1.default-esr\n\n"
        "[Profile2]\nName=工作\nIsRelative=0\nPath=" +
            (home + QStringLiteral("/elsewhere/work")).toUtf8() +
            "\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n[Install3B6073811A6ABF12]\nDefault=a1.default-esr\n");
    const QString older = home + QStringLiteral("/.mozilla/firefox");
    QDir().mkpath(older);
    write_file(older + QStringLiteral("/profiles.ini"),
               "[Profile0]\nName=again\nIsRelative=0\nPath=" + (newer + QStringLiteral("/a1.default-esr")).toUtf8() +
                   "\n");
    // Chromium: its names from Local State; Brave in its own folder.
    const QString chromium = home + QStringLiteral("/.config/chromium");
    for (const char *p : {"Default", "Profile 10", "Profile 2", "System Profile", "Crashpad"})
        QDir().mkpath(chromium + u'/' + QString::fromLatin1(p));
    write_file(chromium + QStringLiteral("/Local State"),
               R"({"profile":{"info_cache":{"Default":{"name":"个人"},"Profile 2":{"name":"Work"}}}})");
    QDir().mkpath(home + QStringLiteral("/.config/BraveSoftware/Brave-Browser/Default"));
    QDir().mkpath(home + QStringLiteral("/snap/chromium/common/chromium/Default"));

    QStringList seen;
    for (const browsercookies::Profile &p : browserimport::find_profiles(places))
        seen << browsercookies::command_name(p.browser) + u' ' + p.name + u' ' + QDir(home).relativeFilePath(p.path);
    QCOMPARE(seen, (QStringList{QStringLiteral("firefox default-esr .config/mozilla/firefox/a1.default-esr"),
                                QStringLiteral("firefox 工作 elsewhere/work"),
                                QStringLiteral("chromium 个人 .config/chromium/Default"),
                                QStringLiteral("chromium Work .config/chromium/Profile 2"),
                                QStringLiteral("chromium Profile 10 .config/chromium/Profile 10"),
                                QStringLiteral("chromium Default snap/chromium/common/chromium/Default"),
                                QStringLiteral("brave Default .config/BraveSoftware/Brave-Browser/Default")}));
    QVERIFY(browserimport::find_profiles(Browser::Edge, places).isEmpty());

    // $XDG_CONFIG_HOME moves the configuration folder; a relative one is ignored.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(browsercookies::Places::from_environment().configHome, home + QStringLiteral("/.config"));
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    QCOMPARE(browsercookies::Places::from_environment().configHome, QStringLiteral("/somewhere/config"));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestBrowserStores::profilesAt()
{
    const QString root = fresh(QStringLiteral("at"));
    // A Chromium-family data folder stands for its profiles; a profile folder for itself.
    QDir().mkpath(root + QStringLiteral("/chrome/Default"));
    QDir().mkpath(root + QStringLiteral("/chrome/Profile 1"));
    QStringList names;
    const QVector<browsercookies::Profile> chrome =
        browserimport::profiles_at(Browser::Chrome, root + QStringLiteral("/chrome")).value();
    for (const browsercookies::Profile &p : chrome)
        names << p.name;
    QCOMPARE(names, (QStringList{QStringLiteral("Default"), QStringLiteral("Profile 1")}));
    const auto one = browserimport::profiles_at(Browser::Chrome, root + QStringLiteral("/chrome/Profile 1")).value();
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().path, root + QStringLiteral("/chrome/Profile 1"));
    // A Firefox folder with profiles.ini stands for the profiles it lists.
    QDir().mkpath(root + QStringLiteral("/fox/p1"));
    write_file(root + QStringLiteral("/fox/profiles.ini"), "[Profile0]\nName=p\nIsRelative=1\nPath=p1\n");
    const auto fox = browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/fox")).value();
    QCOMPARE(fox.size(), 1);
    QCOMPARE(fox.first().path, root + QStringLiteral("/fox/p1"));
    // A profile folder named directly keeps the name its browser gives it.
    const auto named = browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/fox/p1/")).value();
    QCOMPARE(named.size(), 1);
    QCOMPARE(named.first().name, QStringLiteral("p"));
    QDir().mkpath(root + QStringLiteral("/loose"));
    QCOMPARE(browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/loose")).value().first().name,
             QStringLiteral("loose"));
}

void TestBrowserStores::importWritesCookieFile()
{
    ScratchDir work;
    const QString data = fresh(QStringLiteral("import"));
    const qint64 now = browsercookies::now_ms();
    make_chromium_profile(data + QStringLiteral("/Default"), 24,
                          {{QStringLiteral(".taobao.com"), "cookie2", "s1", now - kHour, 0},
                           {QStringLiteral(".taobao.com"), "_m_h5_tk", "h5'tk\"", now - kHour + 1, now + kHour},
                           {QStringLiteral(".taobao.com"), "bad", "\xff\xfe", now - kHour + 2, 0},
                           {QStringLiteral(".taobao.com"), "nul", QByteArray("x\0y", 3), now - kHour + 3, 0},
                           {QStringLiteral(".taobao.com"), QByteArray("a\0b", 3), "v", now - kHour + 4, 0}});
    make_chromium_profile(data + QStringLiteral("/Profile 1"), 24,
                          {{QStringLiteral(".taobao.com"), "cookie2", "older", now - 3 * kHour, 0}});
    make_chromium_profile(data + QStringLiteral("/Profile 2"), 24, {});

    const QVector<browserimport::Found> found =
        look_all(browserimport::profiles_at(Browser::Chromium, data).value(), now);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.at(0).cookies, 5);
    QCOMPARE(found.at(0).newestMs, now - kHour + 4);
    QCOMPARE(found.at(1).cookies, 1);
    QVERIFY(!found.at(2).has_session());
    QCOMPARE(browserimport::newest(found), 0); // the newest login

    const browserimport::Imported imported =
        browserimport::import_into(found.at(0).profile, cookiefile::kFileName, known_keyring(), now);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    QCOMPARE(imported.count, 2);
    QCOMPARE(imported.skipped,
             (QStringList{QStringLiteral("跳过 cookie“bad”：它的值不是 UTF-8 文本，无法保存"),
                          QStringLiteral("跳过 cookie“nul”：它的值含有空字符（NUL），无法保存"),
                          QStringLiteral("跳过 cookie“a\\x00b”：它的名字含有空字符（NUL），无法保存")}));
    const Result<CookieMap> back = cookiefile::read(cookiefile::kFileName);
    QVERIFY(back.ok());
    QCOMPARE(back->entries(),
             (QVector<CookieMap::Entry>{{QStringLiteral("cookie2"), QStringLiteral("s1")},
                                        {QStringLiteral("_m_h5_tk"), QStringLiteral("h5'tk\"")}}));
    // The login window's own form, readable by the owner only.
    QCOMPARE(work.read(cookiefile::kFileName),
             cookiefile::to_text({{QStringLiteral("cookie2"), QStringLiteral("s1")},
                                  {QStringLiteral("_m_h5_tk"), QStringLiteral("h5'tk\"")}}));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(work.file(cookiefile::kFileName)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(browserimport::success_line(found.at(0).profile, imported.count),
             QStringLiteral("已从Chromium 的配置“Default”导入 2 个 cookie 到 cookie.txt"));
}

void TestBrowserStores::importNothing()
{
    ScratchDir work;
    work.write(cookiefile::kFileName, "[{'name': 'cookie2', 'value': 'kept'}]");
    const QString data = fresh(QStringLiteral("nothing"));
    const qint64 now = browsercookies::now_ms();
    make_chromium_profile(data + QStringLiteral("/Default"), 24,
                          {{QStringLiteral(".taobao.com"), "cookie2", "gone", now - 3 * kHour, now - kHour},
                           {QStringLiteral(".example.com"), "cookie2", "other", now - kHour, 0}});
    const QVector<browserimport::Found> found =
        look_all(browserimport::profiles_at(Browser::Chromium, data).value(), now);
    QCOMPARE(browserimport::newest(found), -1);
    QCOMPARE(browserimport::nothing_to_import(Browser::Chromium, found),
             QStringLiteral(
                 "Chromium 的配置“Default”中没有淘宝的登陆信息，请先在该浏览器中登陆淘宝（刚登陆的请等半分钟再导入）"));
    const browserimport::Imported imported =
        browserimport::import_into(found.at(0).profile, cookiefile::kFileName, known_keyring(), now);
    QVERIFY(!imported.ok);
    QVERIFY(imported.error.endsWith(QStringLiteral("请先在该浏览器中登陆淘宝（刚登陆的请等半分钟再导入）")));
    QCOMPARE(work.read(cookiefile::kFileName), QByteArray("[{'name': 'cookie2', 'value': 'kept'}]"));
    QCOMPARE(browserimport::nothing_to_import(Browser::Edge, {}),
             QStringLiteral("没有找到 Microsoft Edge 的配置，请确认用过该浏览器，或用 --profile 指定配置文件夹"));
}

void TestBrowserStores::keyringNotRunning_data()
{
    QTest::addColumn<QByteArray>("bus");
    QTest::newRow("no session bus") << QByteArray();
    QTest::newRow("a session bus that is not there") << QByteArray("unix:path=/nonexistent/quorbel-test-bus");
}

void TestBrowserStores::keyringNotRunning()
{
    QFETCH(QByteArray, bus);
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    if (bus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QElapsedTimer timer;
    timer.start();
    const browsercookies::KeyringAnswer answer = keyring::safe_storage_password(Browser::Chrome);
    QVERIFY(timer.elapsed() < 5000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QVERIFY(!answer.ok);
    QCOMPARE(answer.error,
             QStringLiteral("无法解密 Google Chrome 的 cookie：它们由桌面的钥匙环加密，而这里没有运行钥匙环服务，"
                            "请在登陆了桌面的会话中导入"));
}

void TestBrowserStores::oneFolderReadOnce()
{
    // However many entries of profiles.ini name one folder (by another
    // spelling, through a link), it is one profile, read once.
    const QString data = fresh(QStringLiteral("many"));
    QDir().mkpath(data + QStringLiteral("/p1"));
    QVERIFY(QFile::link(data + QStringLiteral("/p1"), data + QStringLiteral("/link")));
    QByteArray ini;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray path = i % 4 == 0   ? QByteArray("p1")
                                : i % 4 == 1 ? QByteArray("./p1/")
                                : i % 4 == 2 ? QByteArray("link")
                                             : QString(data + QStringLiteral("/p1")).toUtf8();
        ini.append(QByteArray("[Profile" + QByteArray::number(i) + "]\nName=p" + QByteArray::number(i) +
                              "\nIsRelative=" + (i % 4 == 3 ? "0" : "1") + "\nPath=" + path + "\n\n"));
    }
    write_file(data + QStringLiteral("/profiles.ini"), ini);
    QElapsedTimer timer;
    timer.start();
    const QVector<browsercookies::Profile> profiles = browserimport::profiles_at(Browser::Firefox, data).value();
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(QFileInfo(profiles.first().path).canonicalFilePath(),
             QFileInfo(data + QStringLiteral("/p1")).canonicalFilePath());
    qInfo("10,000 entries of profiles.ini read in %lld ms", timer.elapsed());
}

void TestBrowserStores::otherBrowsersFolder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("folder"); // made below the scratch home
    QTest::addColumn<QString>("file");   // made in it
    QTest::addColumn<QString>("error");
    QTest::newRow("Chromium's profile, as Firefox's") << "firefox"
                                                      << ".config/chromium/Default"
                                                      << "Preferences"
                                                      << "这是 Chromium 的配置文件夹，请用 --from chromium";
    QTest::newRow("Chromium's data folder, as Firefox's") << "firefox"
                                                          << ".config/chromium"
                                                          << "Local State"
                                                          << "这是 Chromium 的配置文件夹，请用 --from chromium";
    QTest::newRow("Chrome's profile, as Firefox's") << "firefox"
                                                    << ".config/google-chrome/Profile 1"
                                                    << "Network/Cookies"
                                                    << "这是 Google Chrome 的配置文件夹，请用 --from chrome";
    QTest::newRow("Firefox's profile, as Chromium's") << "chromium"
                                                      << "fox/abc.default"
                                                      << "cookies.sqlite"
                                                      << "这是 Firefox 的配置文件夹，请用 --from firefox";
    QTest::newRow("Firefox's data folder, as Brave's") << "brave"
                                                       << "fox"
                                                       << "profiles.ini"
                                                       << "这是 Firefox 的配置文件夹，请用 --from firefox";
    QTest::newRow("a folder of neither, as Firefox's") << "firefox"
                                                       << "plain"
                                                       << "notes.txt" << QString();
}

void TestBrowserStores::otherBrowsersFolder()
{
    QFETCH(QString, from);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, error);
    const QString home = fresh(QStringLiteral("other"));
    write_file(home + u'/' + folder + u'/' + file, "x");
    Browser browser;
    QVERIFY(browsercookies::from_command_name(from, &browser));
    const Result<QVector<browsercookies::Profile>> at = browserimport::profiles_at(browser, home + u'/' + folder);
    QCOMPARE(at.failure().reason, error);
    QCOMPARE(at.ok(), error.isEmpty());
}

void TestBrowserStores::stoppedAtEveryStep_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("Firefox: its database with its log, its session file") << "firefox";
    QTest::newRow("Chromium: its database, values under the keyring's password") << "chromium";
}

// An import asked to stop at any of the moments it looks whether to stop
// (copying, reading, asking the keyring, decrypting, before writing) stops
// there and leaves cookie.txt as it was; asked at none, it imports.
void TestBrowserStores::stoppedAtEveryStep()
{
    QFETCH(QString, from);
    ScratchDir work;
    work.write(cookiefile::kFileName, "[{'name': 'cookie2', 'value': 'kept'}]");
    const QString before = fingerprint(work.file(cookiefile::kFileName));
    const qint64 now = browsercookies::now_ms();
    browsercookies::Profile profile;
    if (from == QLatin1String("firefox")) {
        profile.path = fresh(QStringLiteral("steps/fox.default"));
        Db *browser = nullptr;
        make_firefox_db(profile.path, 17,
                        {{QStringLiteral(".taobao.com"), "_m_h5_tk", "h5", now - kHour, now + kHour, {}}}, &browser);
        write_file(profile.path + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"),
                   moz_lz4(session_json({{"cookie2", "s1"}}, QStringLiteral(".taobao.com"))));
        QVERIFY(QFileInfo(profile.path + QStringLiteral("/cookies.sqlite-wal")).size() > 0);
        // Enough of other sites' cookies for the query to ask several times.
        QVERIFY(browser->exec(kFoxInsert +
                              rows(3000, "SELECT 'c' || i, 'v', '.example.com', '/', 99999999999999, i FROM n")));
        delete browser;
    } else {
        profile.browser = Browser::Chromium;
        profile.path = fresh(QStringLiteral("steps/Default"));
        make_chromium_profile(profile.path, 24,
                              {{QStringLiteral(".taobao.com"), "cookie2", "s1", now - kHour, 0, Scheme::V11},
                               {QStringLiteral(".taobao.com"), "_tb_token_", "tok", now - kHour + 1, 0, Scheme::V10}});
        QVERIFY(
            Db(profile.path + QStringLiteral("/Network/Cookies"))
                .exec("INSERT INTO cookies SELECT creation_utc + i, '.example.com', '', 'c' || i, '', encrypted_value, "
                      "path, expires_utc, 1, 0, 1, 0, 0, 1, 0, 2, 443, 1, 0, 0 FROM cookies, (" +
                      rows(3000, "SELECT i FROM n") + ")"));
    }
    profile.name = QFileInfo(profile.path).fileName();
    int moments = 0;
    for (int stopAt = 1;; ++stopAt) {
        int asked = 0;
        const browserimport::Imported imported = browserimport::import_into(
            profile, cookiefile::kFileName, known_keyring(), now, [&] { return ++asked >= stopAt; });
        if (imported.ok) {
            QCOMPARE(imported.count, 2);
            break;
        }
        QVERIFY2(imported.stopped, qPrintable(imported.error));
        QCOMPARE(fingerprint(work.file(cookiefile::kFileName)), before);
        QVERIFY(stopAt < 10000);
        moments = stopAt;
    }
    qInfo("stopped at each of %d moments", moments);
    QVERIFY(moments >= 3); // copying, reading, before writing at least
}

// A browser that writes all the while: every reading of its store reads it
// whole, however often a copy is torn and taken again.
void TestBrowserStores::liveWriter()
{
    const QString profile = fresh(QStringLiteral("live/fox.default"));
    const qint64 now = browsercookies::now_ms();
    make_firefox_db(profile, 17, {{QStringLiteral(".taobao.com"), "cookie2", "s0", now - kHour, now + kHour, {}}});
    // A store of some MiB, so that copying it takes a moment the writer writes in.
    QVERIFY(Db(profile + QStringLiteral("/cookies.sqlite"))
                .exec(kFoxInsert + rows(25000, "SELECT 'c' || i, 'v', '.example.com', '/', 99999999999999, i FROM n")));
    // A real SQLite writer in WAL mode, as Firefox writes, only far more
    // often: a commit every 2 ms, the log moved into the database every few pages.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString script = QString::fromUtf8(R"py(
import sqlite3, sys, itertools, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute('PRAGMA journal_mode = WAL')
db.execute('PRAGMA wal_autocheckpoint = 8')
print('ready', flush=True)
for i in itertools.count():
    db.execute('BEGIN')
    db.execute("UPDATE moz_cookies SET value = ?, lastAccessed = ? WHERE name = 'cookie2'", ('s%d' % i, i))
    db.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, creationTime) VALUES (?, ?, '.example.com', '/', 0, 0)", ('x%d' % i, 'y' * (i % 700)))
    db.execute("DELETE FROM moz_cookies WHERE name = ?", ('x%d' % (i - 50),))
    db.execute('COMMIT')
    time.sleep(0.002)
)py");
    writer.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), script, profile + QStringLiteral("/cookies.sqlite")});
    QVERIFY(writer.waitForReadyRead(10000));
    QElapsedTimer timer;
    timer.start();
    constexpr int kImports = 200;
    for (int i = 0; i < kImports; ++i) {
        const browsercookies::StoreRead read = read_fox(profile);
        QVERIFY2(read.ok, qPrintable(QStringLiteral("reading %1: %2").arg(i).arg(read.error)));
        QCOMPARE(read.cookies.size(), 1);
        QVERIFY(read.cookies.first().value.startsWith('s'));
    }
    qInfo("%d readings beside a writer in %lld ms", kImports, timer.elapsed());
    QCOMPARE(writer.state(), QProcess::Running); // it wrote all the while
    writer.kill();
    writer.waitForFinished();
}

void TestBrowserStores::hostileStores_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("err"); // standard error, "{P}" for the profile's path

    const QString none =
        QStringLiteral("Firefox 的配置“p”中没有淘宝的登陆信息，请先在该浏览器中登陆淘宝（刚登陆的请等半分钟再导入）\n");
    const QString fox = QStringLiteral("无法读取 Firefox 的 cookie（%1）：%2，请稍后重试，或换一个配置\n");
    QTest::newRow("a value of 6 MiB") << "huge value"
                                      << "firefox"
                                      << QStringLiteral("Firefox 的配置“p”的 cookies.sqlite 中有 1 个 cookie 超过 4096 "
                                                        "字节，已跳过\n") +
                                             none;
    QTest::newRow("a store of 40 MiB (one value)")
        << "huger value"
        << "firefox"
        << fox.arg(QStringLiteral("cookies.sqlite"), QStringLiteral("文件大于 32 MiB，不像 cookie 数据库"));
    QTest::newRow("moz_cookies a view with an endless recursive query")
        << "recursive view"
        << "firefox" << fox.arg(QStringLiteral("cookies.sqlite"), QStringLiteral("数据库中没有可读的 cookie 表"));
    QTest::newRow("moz_cookies a virtual table")
        << "virtual table"
        << "firefox" << fox.arg(QStringLiteral("cookies.sqlite"), QStringLiteral("数据库中没有可读的 cookie 表"));
    QTest::newRow("a value the schema computes, a gigabyte long")
        << "generated value"
        << "firefox"
        << QStringLiteral("Firefox 的配置“p”的 cookies.sqlite 中有 1 个 cookie 超过 4096 字节，已跳过\n") + none;
    QTest::newRow("1,000,000 rows of the platform's")
        << "a million"
        << "firefox"
        << fox.arg(QStringLiteral("cookies.sqlite"), QStringLiteral("文件大于 32 MiB，不像 cookie 数据库"));
    QTest::newRow("300,000 rows of the platform's, all expired")
        << "many platform rows"
        << "firefox"
        << QStringLiteral("Firefox 的配置“p”的 cookies.sqlite 中淘宝的 cookie 多得异常，只读取了前 2000 个\n") + none;
    QTest::newRow("700,000 rows of other sites") << "many other rows"
                                                 << "firefox" << none;
    QTest::newRow("a named pipe for the store")
        << "pipe"
        << "firefox" << fox.arg(QStringLiteral("cookies.sqlite"), QStringLiteral("它不是普通文件"));
    QTest::newRow("a session file that is one string of 11 MiB") << "long session string"
                                                                 << "firefox" << none;
    QTest::newRow("a session file of 13 MiB")
        << "session too large"
        << "firefox"
        << QStringLiteral("无法读取 Firefox 的 cookie（recovery.jsonlz4）：会话文件大于 12 MiB（打开的标签页太多？），"
                          "请关闭一些标签页，半分钟后再导入\n");
    QTest::newRow("a session file claiming a gigabyte")
        << "session claim"
        << "firefox" << fox.arg(QStringLiteral("recovery.jsonlz4"), QStringLiteral("会话文件声称的大小异常"));
    QTest::newRow("Chromium: cookies a view")
        << "chromium view"
        << "chromium"
        << QStringLiteral(
               "无法读取 Chromium 的 cookie（Network/Cookies）：数据库中没有可读的 cookie 表，请稍后重试，或换一个配置\n");
    QTest::newRow("Chromium: an encrypted value of 6 MiB")
        << "chromium huge value"
        << "chromium"
        << QStringLiteral(
               "Chromium 的配置“p”的 Network/Cookies 中有 1 个 cookie 超过 4096 字节，已跳过\n"
               "Chromium 的配置“p”中没有淘宝的登陆信息，请先在该浏览器中登陆淘宝（刚登陆的请等半分钟再导入）\n");
}

// Stores made to hurt: each read within a few seconds and 64 MiB, ending in
// one line that says what is wrong, cookie.txt left as it was, nothing left
// in the temporary folder.
void TestBrowserStores::hostileStores()
{
    QFETCH(QString, kind);
    QFETCH(QString, from);
    QFETCH(QString, err);
    const QString home = fresh(QStringLiteral("hostile/home"));
    const QString tmp = fresh(QStringLiteral("hostile/tmp"));
    const QString work = fresh(QStringLiteral("hostile/work"));
    const QString p = fresh(QStringLiteral("hostile/p"));
    write_file(work + QStringLiteral("/cookie.txt"), "[{'name': 'cookie2', 'value': 'kept'}]");
    const QString before = fingerprint(work + QStringLiteral("/cookie.txt"));
    const QByteArray expired = "1, 1";
    if (kind.startsWith(QLatin1String("chromium"))) {
        make_chromium_profile(p, 24, {});
        Db db(p + QStringLiteral("/Network/Cookies"));
        if (kind == QLatin1String("chromium view")) {
            QVERIFY(
                db.exec("DROP TABLE cookies; CREATE VIEW cookies AS " +
                        rows(1000000000, "SELECT 1 AS creation_utc, '.taobao.com' AS host_key, '' AS "
                                         "top_frame_site_key, 'n' || i AS name, '' AS value, x'' AS "
                                         "encrypted_value, '/' AS path, 0 AS expires_utc, 0 AS has_expires FROM n")));
        } else {
            QVERIFY(db.insert("INSERT INTO cookies VALUES (1, '.taobao.com', '', 'cookie2', '', ?, '/', 0, 1, 0, 1, "
                              "0, 0, 1, 0, 2, 443, 1, 0, 0)",
                              {QVariant(QByteArray("v10") + QByteArray(6 * 1024 * 1024, 'e'))}));
        }
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(p + QStringLiteral("/cookies.sqlite")).constData(), 0600), 0);
    } else if (kind.startsWith(QLatin1String("long session")) || kind.startsWith(QLatin1String("session"))) {
        const int length = (kind == QLatin1String("session too large") ? 13 : 11) * 1024 * 1024;
        QByteArray file = moz_lz4("{\"windows\":[{\"title\":\"" + QByteArray(length, 'a') + "\"}],\"cookies\":[]}");
        if (kind == QLatin1String("session claim"))
            file[11] = char(0x40); // a gigabyte, from a file of a few KiB
        write_file(p + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"), file);
    } else {
        Db db(p + QStringLiteral("/cookies.sqlite"));
        QVERIFY(db.exec("PRAGMA user_version = 17"));
        if (kind == QLatin1String("recursive view")) {
            QVERIFY(
                db.exec("CREATE VIEW moz_cookies AS " +
                        rows(1000000000, "SELECT '' AS originAttributes, 'n' || i AS name, 'v' AS value, "
                                         "'.taobao.com' AS host, '/' AS path, 0 AS expiry, i AS creationTime FROM n")));
        } else if (kind == QLatin1String("virtual table")) {
            QVERIFY(db.exec("CREATE VIRTUAL TABLE moz_cookies USING fts5(originAttributes, name, value, host, path, "
                            "expiry, creationTime)"));
        } else if (kind == QLatin1String("generated value")) {
            QVERIFY(db.exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT "
                            "'', name TEXT, value TEXT GENERATED ALWAYS AS (zeroblob(1000000000)), host TEXT, path "
                            "TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER)"));
            QVERIFY(db.exec("INSERT INTO moz_cookies (name, host, path, expiry, creationTime) VALUES ('cookie2', "
                            "'.taobao.com', '/', 99999999999999, 1)"));
        } else {
            QVERIFY(db.exec(kFoxTable));
            if (kind == QLatin1String("huge value"))
                QVERIFY(db.exec(kFoxInsert + "VALUES ('cookie2', printf('%.*c', 6291456, 'x'), '.taobao.com', '/', "
                                             "99999999999999, 1)"));
            else if (kind == QLatin1String("huger value"))
                QVERIFY(db.exec(kFoxInsert + "VALUES ('cookie2', printf('%.*c', 41943040, 'x'), '.taobao.com', '/', "
                                             "99999999999999, 1)"));
            else if (kind == QLatin1String("a million"))
                QVERIFY(db.exec(kFoxInsert +
                                rows(1000000, "SELECT 'c' || i, 'v', '.taobao.com', '/', " + expired + " FROM n")));
            else if (kind == QLatin1String("many platform rows"))
                QVERIFY(db.exec(kFoxInsert +
                                rows(300000, "SELECT 'c' || i, 'v', '.taobao.com', '/', " + expired + " FROM n")));
            else if (kind == QLatin1String("many other rows"))
                QVERIFY(db.exec(kFoxInsert + rows(700000, "SELECT 'c' || i, 'v', '.example.com', '/', 99999999999999, "
                                                          "i FROM n")));
        }
    }
    const Child r = run_cli({QStringLiteral("import"), QStringLiteral("--from"), from, QStringLiteral("--profile"), p},
                            work, home, tmp);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, 2);
    qInfo("%lld ms (%lld ms of processor time), %lld KiB", r.ms, r.cpuMs, r.peakKiB);
    QVERIFY2(r.cpuMs < timing_margin(5000), qPrintable(QString::number(r.cpuMs)));
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(r.peakKiB < 64 * 1024, qPrintable(QString::number(r.peakKiB)));
#endif
    QCOMPARE(fingerprint(work + QStringLiteral("/cookie.txt")), before);
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("cookie.txt")});
}

void TestBrowserStores::interrupted_data()
{
    QTest::addColumn<QString>("marker"); // the step under way, as --verbose names it
    QTest::addColumn<QList<int>>("kills");
    const QString looking = QStringLiteral("正在读取Firefox 的配置“p”");
    const QString importing = QStringLiteral("正在从Firefox 的配置“p”读取");
    QTest::newRow("Ctrl+C while the profile is looked into") << looking << QList<int>{SIGINT};
    QTest::newRow("SIGTERM while the profile is looked into") << looking << QList<int>{SIGTERM};
    QTest::newRow("Ctrl+C while importing") << importing << QList<int>{SIGINT};
    QTest::newRow("SIGTERM while importing") << importing << QList<int>{SIGTERM};
    QTest::newRow("Ctrl+C twice while importing") << importing << QList<int>{SIGINT, SIGINT};
    QTest::newRow("SIGKILL while importing") << importing << QList<int>{SIGKILL};
}

// A real program stopped by a signal at each step of an import: cookie.txt
// byte for byte as it was, nothing left in the temporary folder or beside
// cookie.txt, and 130 for the signals the program answers.
void TestBrowserStores::interrupted()
{
    QFETCH(QString, marker);
    QFETCH(QList<int>, kills);
    const QString home = fresh(QStringLiteral("signals/home"));
    const QString tmp = fresh(QStringLiteral("signals/tmp"));
    const QString work = fresh(QStringLiteral("signals/work"));
    static QString store;
    if (store.isEmpty()) {
        // A store slow to read: 700,000 cookies of other sites around the platform's.
        store = dir.filePath(QStringLiteral("signals-store/p"));
        QDir().mkpath(store);
        Db db(store + QStringLiteral("/cookies.sqlite"));
        QVERIFY(db.exec("PRAGMA user_version = 17; " + kFoxTable));
        QVERIFY(
            db.exec(kFoxInsert + rows(350000, "SELECT 'c' || i, 'v', '.example.com', '/', 99999999999999, i FROM n")));
        QVERIFY(db.exec(kFoxInsert + "VALUES ('cookie2', 'fresh', '.taobao.com', '/', 99999999999999, 1)"));
        QVERIFY(
            db.exec(kFoxInsert + rows(350000, "SELECT 'd' || i, 'v', '.example.com', '/', 99999999999999, i FROM n")));
        // And a session file of a great many tabs' small values.
        QByteArray entries;
        for (int i = 0; i < 1500000; ++i)
            entries.append(QByteArray::number(i % 1000)).append(','); // grown by doubling, not to size each time
        write_file(store + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"),
                   moz_lz4("{\"windows\":[{\"entries\":[" + entries + "0]}],\"cookies\":[]}"));
    }
    write_file(work + QStringLiteral("/cookie.txt"), "[{'name': 'cookie2', 'value': 'kept'}]");
    const QString before = fingerprint(work + QStringLiteral("/cookie.txt"));

    QProcess p;
    QProcessEnvironment env;
    for (const QByteArray &v : environment_for(home, tmp))
        env.insert(QString::fromUtf8(v.left(v.indexOf('='))), QString::fromUtf8(v.mid(v.indexOf('=') + 1)));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    p.start(QStringLiteral(QUORBEL_CLI),
            {QStringLiteral("--verbose"), QStringLiteral("import"), QStringLiteral("--from"), QStringLiteral("firefox"),
             QStringLiteral("--profile"), store});
    p.setReadChannel(QProcess::StandardError);
    QByteArray seen;
    while (!seen.contains(marker.toUtf8()) && p.waitForReadyRead(20000))
        seen += p.readAllStandardError();
    QVERIFY2(seen.contains(marker.toUtf8()), seen.constData());
    QThread::msleep(20); // into the step, which takes a few hundred ms at least
    QVERIFY2(p.state() == QProcess::Running, "the step ended before the signal: the store reads too fast");
    const pid_t pid = pid_t(p.processId());
    QVERIFY(pid > 0); // never 0: that would signal this test's whole process group
    QElapsedTimer stopping;
    stopping.start();
    for (const int signal : kills) {
        QCOMPARE(::kill(pid, signal), 0);
        QThread::msleep(5);
    }
    QVERIFY(p.waitForFinished(10000));
    const qint64 ms = stopping.elapsed();
    seen += p.readAllStandardError();
    qInfo("ended %lld ms after the signal", ms);
    QVERIFY2(ms < timing_margin(2000), qPrintable(QString::number(ms))); // a moment; bench/import.sh measures it
    if (kills.first() == SIGKILL) {
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        if (kills.size() == 1)
            QVERIFY2(seen.endsWith("已中断，未更改任何文件\n"), seen.constData());
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
    }
    QCOMPARE(fingerprint(work + QStringLiteral("/cookie.txt")), before);
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("cookie.txt")});
}

// Paths on the command line are taken from the folder the command was typed
// in, whatever --dir says; paths the program prints are quoted, so that a
// folder's name cannot send the terminal a command.
void TestBrowserStores::pathsAsTyped()
{
    const QString home = fresh(QStringLiteral("typed/home"));
    const QString tmp = fresh(QStringLiteral("typed/tmp"));
    const QString account = fresh(QStringLiteral("typed/account"));
    const QString here = fresh(QStringLiteral("typed/here"));
    const QString evil = QStringLiteral("p\x1b]0;owned\x07\x1b[2J");
    const qint64 now = browsercookies::now_ms();
    make_firefox_db(here + u'/' + evil, 17,
                    {{QStringLiteral(".taobao.com"), "cookie2", "s1", now - kHour, now + kHour, {}}});
    const Child r = run_cli({QStringLiteral("-C"), account, QStringLiteral("--save-answers"), QStringLiteral("report"),
                             QStringLiteral("import"), QStringLiteral("--from"), QStringLiteral("firefox"),
                             QStringLiteral("--profile"), evil},
                            here, home, tmp);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(
        r.out,
        QStringLiteral(
            "已从Firefox 的配置“p\\x1b]0;owned\\x07\\x1b[2J”导入 1 个 cookie 到 cookie.txt（%1/p\\x1b]0;owned\\x07\\x1b[2J）\n")
            .arg(here));
    QVERIFY(QFileInfo::exists(account + QStringLiteral("/cookie.txt")));
    QVERIFY(QFileInfo(here + QStringLiteral("/report")).isDir());
    QVERIFY(!QFileInfo::exists(account + QStringLiteral("/report")));

    // The list, with a profile of that name in the user's Firefox.
    const QString data = home + QStringLiteral("/.mozilla/firefox");
    const QByteArray loud = "p\x1b[2J\x07";
    make_firefox_db(data + QStringLiteral("/x.default"), 17, {});
    write_file(data + QStringLiteral("/profiles.ini"), "[Profile0]\nName=" + loud + "\nIsRelative=1\nPath=x.default\n");
    const Child list = run_cli({QStringLiteral("import"), QStringLiteral("--list")}, here, home, tmp);
    QCOMPARE(list.code, 0);
    QVERIFY2(!list.out.contains(u'\x1b') && !list.out.contains(u'\x07'), qPrintable(list.out));
    QVERIFY2(list.out.startsWith(QStringLiteral("firefox  p\\x1b[2J\\x07  ")), qPrintable(list.out + list.err));
}

// Copies of stores that an earlier version, killed while reading, left in
// the temporary folder: removed; nothing else there is touched.
void TestBrowserStores::leftCopiesRemoved()
{
    const QString tmp = fresh(QStringLiteral("left/tmp"));
    const QString target = fresh(QStringLiteral("left/target"));
    write_file(tmp + QStringLiteral("/quorbel-cookies-AbC123/store.sqlite"), "x");
    write_file(tmp + QStringLiteral("/quorbel-cookies-AbC123/store.sqlite-wal"), "x");
    write_file(tmp + QStringLiteral("/quorbel-cookies-XyZ789/notes.txt"), "mine");
    write_file(tmp + QStringLiteral("/other/store.sqlite"), "x");
    write_file(target + QStringLiteral("/store.sqlite"), "x");
    QVERIFY(QFile::link(target, tmp + QStringLiteral("/quorbel-cookies-link12")));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    browserimport::remove_left_copies();
    qputenv("TMPDIR", saved);
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("other"), QStringLiteral("quorbel-cookies-XyZ789"),
                          QStringLiteral("quorbel-cookies-link12")}));
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/store.sqlite")));
    QVERIFY(QFileInfo::exists(tmp + QStringLiteral("/quorbel-cookies-XyZ789/notes.txt")));
}

QTEST_GUILESS_MAIN(TestBrowserStores)
#include "tst_browserstores.moc"
