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
#include "session/keyring.h"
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

#include <sys/stat.h>

using browsercookies::Browser;
using browsercookies::StoredCookie;

namespace {

// A moment well after the fixtures' cookies were set, and before most expire.
constexpr qint64 kNow = 1800000000000LL; // 2027-01-15
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kBrowserEpochUs = 11644473600LL * 1000 * 1000;

qint64 browser_us(qint64 ms) { return ms * 1000 + kBrowserEpochUs; }

// ---- SQLite -----------------------------------------------------------------

class Db
{
public:
    explicit Db(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    bool exec(const QByteArray &sql)
    {
        char *error = nullptr;
        const bool ok = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok)
            qWarning("sqlite: %s (%s)", error, sql.constData());
        sqlite3_free(error);
        return ok;
    }
    // One row, each value a number (qint64), a text (QString) or a blob (QByteArray).
    bool insert(const QByteArray &sql, const QVariantList &values)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            return false;
        QList<QByteArray> keep;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            if (v.type() == QVariant::ByteArray) {
                keep << v.toByteArray();
                sqlite3_bind_blob(s, i + 1, keep.last().constData(), keep.last().size(), SQLITE_STATIC);
            } else if (v.type() == QVariant::String) {
                keep << v.toString().toUtf8();
                sqlite3_bind_text(s, i + 1, keep.last().constData(), keep.last().size(), SQLITE_STATIC);
            } else {
                sqlite3_bind_int64(s, i + 1, v.toLongLong());
            }
        }
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }

private:
    sqlite3 *m_db = nullptr;
};

// ---- Chromium -----------------------------------------------------------------

QByteArray encrypt(const QByteArray &password, const QByteArray &plain)
{
    const QByteArray key = chromiumstore::key_for_password(password);
    const unsigned char iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                      reinterpret_cast<const unsigned char *>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n1 + n2);
    return out;
}

enum class Scheme { V10, V11, Clear, Unknown, WrongKey, OtherHostHash };

struct ChromeCookie
{
    ChromeCookie() = default;
    ChromeCookie(const QString &h, const QByteArray &n, const QByteArray &v, qint64 created, qint64 expires,
                 Scheme s = Scheme::V10, const QString &partition = QString())
        : host(h), name(n), value(v), createdMs(created), expiresMs(expires), scheme(s), topFrame(partition)
    {
    }
    QString host;
    QByteArray name;
    QByteArray value;
    qint64 createdMs = 0;
    qint64 expiresMs = 0; // 0: a session cookie
    Scheme scheme = Scheme::V10;
    QString topFrame; // a cookie kept partitioned under another site
};
using ChromeCookies = QVector<ChromeCookie>;

const QByteArray kKeyringPassword = "known keyring password";

// A Chromium profile folder holding `cookies` in a database of `version`.
void make_chromium_profile(const QString &profile, int version, const ChromeCookies &cookies, bool network = true)
{
    QDir().mkpath(profile + (network ? QStringLiteral("/Network") : QString()));
    Db db(profile + (network ? QStringLiteral("/Network/Cookies") : QStringLiteral("/Cookies")));
    QVERIFY(db.exec("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
                    "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, "
                    "top_frame_site_key TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, "
                    "encrypted_value BLOB NOT NULL, path TEXT NOT NULL, expires_utc INTEGER NOT NULL, "
                    "is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, last_access_utc INTEGER NOT NULL, "
                    "has_expires INTEGER NOT NULL, is_persistent INTEGER NOT NULL, priority INTEGER NOT NULL, "
                    "samesite INTEGER NOT NULL, source_scheme INTEGER NOT NULL, source_port INTEGER NOT NULL, "
                    "last_update_utc INTEGER NOT NULL, source_type INTEGER NOT NULL, "
                    "has_cross_site_ancestor INTEGER NOT NULL);"));
    QVERIFY(db.exec("INSERT INTO meta VALUES ('version', '" + QByteArray::number(version) + "')"));
    for (const ChromeCookie &c : cookies) {
        const QByteArray hash = QCryptographicHash::hash(
            (c.scheme == Scheme::OtherHostHash ? QStringLiteral("other.example") : c.host).toUtf8(),
            QCryptographicHash::Sha256);
        const QByteArray plain = (version >= 24 ? hash : QByteArray()) + c.value;
        QByteArray encrypted;
        QString clear;
        switch (c.scheme) {
        case Scheme::V10:
        case Scheme::OtherHostHash:
            encrypted = "v10" + encrypt("peanuts", plain);
            break;
        case Scheme::V11:
            encrypted = "v11" + encrypt(kKeyringPassword, plain);
            break;
        case Scheme::WrongKey:
            encrypted = "v11" + encrypt("another password", plain);
            break;
        case Scheme::Unknown:
            encrypted = "v20" + encrypt("peanuts", plain);
            break;
        case Scheme::Clear:
            clear = QString::fromUtf8(c.value);
            break;
        }
        QVERIFY(db.insert("INSERT INTO cookies VALUES (?, ?, ?, ?, ?, ?, '/', ?, 1, 0, ?, ?, ?, 1, 0, 2, 443, ?, 0, 0)",
                          {browser_us(c.createdMs), c.host, c.topFrame, QString::fromUtf8(c.name), clear, encrypted,
                           c.expiresMs ? browser_us(c.expiresMs) : 0, browser_us(c.createdMs), c.expiresMs ? 1 : 0,
                           c.expiresMs ? 1 : 0, browser_us(c.createdMs)}));
    }
}

browsercookies::Keyring known_keyring(int *asked = nullptr)
{
    return [asked](Browser) {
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
    return [asked](Browser) {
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

// ---- Firefox ------------------------------------------------------------------

struct FoxCookie
{
    QString host;
    QByteArray name;
    QByteArray value;
    qint64 createdMs;
    qint64 expiresMs;
    QString origin; // originAttributes: '' for an ordinary tab
};

QByteArray moz_lz4(const QByteArray &text)
{
    QByteArray packed(LZ4_compressBound(text.size()), '\0');
    const int n = LZ4_compress_default(text.constData(), packed.data(), text.size(), packed.size());
    packed.resize(n);
    QByteArray file("mozLz40", 8);
    const quint32 size = quint32(text.size());
    for (int i = 0; i < 4; ++i)
        file += char((size >> (8 * i)) & 0xff);
    return file + packed;
}

// Session cookies as a session file lists them; `container` puts them in another container.
QByteArray session_json(const QVector<QPair<QByteArray, QByteArray>> &cookies, const QString &host, int container = 0)
{
    QJsonArray list;
    for (const auto &c : cookies) {
        list << QJsonObject{
            {QStringLiteral("host"), host},
            {QStringLiteral("name"), QString::fromUtf8(c.first)},
            {QStringLiteral("value"), QString::fromUtf8(c.second)},
            {QStringLiteral("path"), QStringLiteral("/")},
            {QStringLiteral("httponly"), true},
            {QStringLiteral("originAttributes"), QJsonObject{{QStringLiteral("firstPartyDomain"), QString()},
                                                             {QStringLiteral("partitionKey"), QString()},
                                                             {QStringLiteral("privateBrowsingId"), 0},
                                                             {QStringLiteral("userContextId"), container}}}};
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), QJsonArray{QStringLiteral("sessionrestore"), 1}},
                                     {QStringLiteral("windows"), QJsonArray()},
                                     {QStringLiteral("cookies"), list}})
        .toJson(QJsonDocument::Compact);
}

void make_firefox_db(const QString &profile, int schema, const QVector<FoxCookie> &cookies, Db **keepOpen = nullptr)
{
    QDir().mkpath(profile);
    auto *db = new Db(profile + QStringLiteral("/cookies.sqlite"));
    QVERIFY(db->exec("PRAGMA journal_mode = WAL; PRAGMA user_version = " + QByteArray::number(schema) +
                     "; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', "
                     "name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, "
                     "creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, "
                     "sameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER "
                     "DEFAULT 0, updateTime INTEGER, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, "
                     "originAttributes))"));
    const qint64 unit = schema >= 16 ? 1 : 1000;
    for (const FoxCookie &c : cookies) {
        QVERIFY(db->insert("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed, "
                           "creationTime, isSecure, isHttpOnly, updateTime) VALUES (?, ?, ?, ?, '/', ?, ?, ?, 0, 0, ?)",
                           {c.origin, QString::fromUtf8(c.name), QString::fromUtf8(c.value), c.host, c.expiresMs / unit,
                            c.createdMs * 1000, c.createdMs * 1000, c.createdMs * 1000}));
    }
    if (keepOpen)
        *keepOpen = db; // the rows stay in its log while it is open, as with a running browser
    else
        delete db;
}

void write_file(const QString &path, const QByteArray &bytes, qint64 mtimeMs = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (mtimeMs) {
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
    }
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

// The words of a message that are neither Chinese nor names it must use
// (the browsers, their files and formats, cookie names).
QString foreign_words(QString message)
{
    for (const char *name : {"Google Chrome", "Microsoft Edge", "Chromium", "Firefox", "Brave", "Network/Cookies",
                             "Cookies", "cookies.sqlite", "recovery.jsonlz4", "sessionstore.jsonlz4", "mozLz4",
                             "SQLite", "Safe Storage", "cookie2", "v20"})
        message.remove(QLatin1String(name));
    return english_words(message);
}

} // namespace

Q_DECLARE_METATYPE(ChromeCookies)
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
    void firefoxOlderSchemaInSeconds();
    void firefoxDamaged_data();
    void firefoxDamaged();

    void profiles();
    void profilesAt();

    void importWritesCookieFile();
    void importNothing();
    void keyringNotRunning_data();
    void keyringNotRunning();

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
    QCOMPARE(browsercookies::is_platform_host(host, kDomain), platform);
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
        << none << QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：cookie“t2”的加密格式“v20”无法识别");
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
        chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring());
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
        chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Count, failing_keyring(&asked));
    QVERIFY(read.ok);
    QCOMPARE(read.cookies.size(), 3);
    QCOMPARE(asked, 0);
    // Decrypting asks once for all of the profile's v11 values.
    read = chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring(&asked));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=s1;_tb_token_=tok;cna=c"));
    QCOMPARE(asked, 1);
    // The keyring's own line, when it cannot give the password.
    read = chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, failing_keyring());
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
            chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring());
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=s1"));
        QVERIFY(browser.exec("ROLLBACK"));
    }
    // Not a database at all.
    write_file(profile + QStringLiteral("/Network/Cookies"), QByteArray(8192, 'x'));
    browsercookies::StoreRead read =
        chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring());
    QVERIFY(!read.ok);
    QCOMPARE(read.error, QStringLiteral("无法读取 Chromium 的 cookie（Network/Cookies）：文件已损坏或不是 SQLite "
                                        "数据库，请稍后重试，或换一个配置"));
    // A database without the browser's table.
    QFile::remove(profile + QStringLiteral("/Network/Cookies"));
    Db(profile + QStringLiteral("/Network/Cookies")).exec("CREATE TABLE other(x)");
    read = chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring());
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains(QStringLiteral("数据库中没有可读的 cookie 表")), qPrintable(read.error));
    // An empty profile: nothing there, and nothing wrong.
    const QString empty = fresh(QStringLiteral("empty/Default"));
    read = chromiumstore::read(chrome_profile(empty), kDomain, chromiumstore::Values::Decrypt, known_keyring());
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
        chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring());
    QCOMPARE(session_text(read.cookies), QStringLiteral("cookie2=new"));
    QFile::remove(profile + QStringLiteral("/Network/Cookies"));
    QCOMPARE(session_text(
                 chromiumstore::read(chrome_profile(profile), kDomain, chromiumstore::Values::Decrypt, known_keyring())
                     .cookies),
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
    const browsercookies::StoreRead read = firefoxstore::read(profile, kDomain);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies),
             QStringLiteral("_m_h5_tk=h5;closed=c;_tb_token_=from-session;cookie2=s1;cna=from-db"));

    // Cookies of another container in the session file stay there.
    write_file(profile + QStringLiteral("/sessionstore.jsonlz4"),
               moz_lz4(session_json({{"other", "o"}}, QStringLiteral(".taobao.com"), 3)), kNow - 5 * kHour);
    QVERIFY(!session_text(firefoxstore::read(profile, kDomain).cookies).contains(QStringLiteral("other")));

    // A profile with neither store holds nothing; one with only a session file holds that.
    const QString empty = fresh(QStringLiteral("firefox/empty.default"));
    QVERIFY(firefoxstore::read(empty, kDomain).ok);
    QVERIFY(firefoxstore::read(empty, kDomain).cookies.isEmpty());
    write_file(empty + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"),
               moz_lz4(session_json({{"cookie2", "only"}}, QStringLiteral("i.taobao.com"))));
    QCOMPARE(session_text(firefoxstore::read(empty, kDomain).cookies, browsercookies::now_ms()),
             QStringLiteral("cookie2=only"));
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
    const browsercookies::StoreRead read = firefoxstore::read(profile, kDomain);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(session_text(read.cookies), QStringLiteral("_m_h5_tk=committed"));
    QVERIFY(browser->exec("COMMIT"));
    delete browser;
}

void TestBrowserStores::firefoxOlderSchemaInSeconds()
{
    // Before schema 16 expiries were seconds; read as milliseconds they would all be long past.
    const QString profile = fresh(QStringLiteral("firefox/old.default"));
    make_firefox_db(profile, 15,
                    {{QStringLiteral(".taobao.com"), "lasting", "l", kNow - kHour, kNow + kHour, {}},
                     {QStringLiteral(".taobao.com"), "gone", "g", kNow - 2 * kHour, kNow - kHour, {}}});
    QCOMPARE(session_text(firefoxstore::read(profile, kDomain).cookies), QStringLiteral("lasting=l"));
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
    const browsercookies::StoreRead read = firefoxstore::read(profile, kDomain);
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
    for (const browsercookies::Profile &p :
         browserimport::profiles_at(Browser::Chrome, root + QStringLiteral("/chrome")))
        names << p.name;
    QCOMPARE(names, (QStringList{QStringLiteral("Default"), QStringLiteral("Profile 1")}));
    const auto one = browserimport::profiles_at(Browser::Chrome, root + QStringLiteral("/chrome/Profile 1"));
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().path, root + QStringLiteral("/chrome/Profile 1"));
    // A Firefox folder with profiles.ini stands for the profiles it lists.
    QDir().mkpath(root + QStringLiteral("/fox/p1"));
    write_file(root + QStringLiteral("/fox/profiles.ini"), "[Profile0]\nName=p\nIsRelative=1\nPath=p1\n");
    const auto fox = browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/fox"));
    QCOMPARE(fox.size(), 1);
    QCOMPARE(fox.first().path, root + QStringLiteral("/fox/p1"));
    // A profile folder named directly keeps the name its browser gives it.
    const auto named = browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/fox/p1/"));
    QCOMPARE(named.size(), 1);
    QCOMPARE(named.first().name, QStringLiteral("p"));
    QDir().mkpath(root + QStringLiteral("/loose"));
    QCOMPARE(browserimport::profiles_at(Browser::Firefox, root + QStringLiteral("/loose")).first().name,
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
                           {QStringLiteral(".taobao.com"), "bad", "\xff\xfe", now - kHour + 2, 0}});
    make_chromium_profile(data + QStringLiteral("/Profile 1"), 24,
                          {{QStringLiteral(".taobao.com"), "cookie2", "older", now - 3 * kHour, 0}});
    make_chromium_profile(data + QStringLiteral("/Profile 2"), 24, {});

    const QVector<browserimport::Found> found =
        browserimport::look(browserimport::profiles_at(Browser::Chromium, data), now);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.at(0).cookies, 3);
    QCOMPARE(found.at(0).newestMs, now - kHour + 2);
    QCOMPARE(found.at(1).cookies, 1);
    QVERIFY(!found.at(2).has_session());
    QCOMPARE(browserimport::newest(found), 0); // the newest login

    const browserimport::Imported imported =
        browserimport::import_into(found.at(0).profile, cookiefile::kFileName, known_keyring(), now);
    QVERIFY2(imported.ok, qPrintable(imported.error));
    QCOMPARE(imported.count, 2);
    QCOMPARE(imported.skipped, QStringList{QStringLiteral("跳过 cookie“bad”：它不是 UTF-8 文本，无法保存")});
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
        browserimport::look(browserimport::profiles_at(Browser::Chromium, data), now);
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

QTEST_GUILESS_MAIN(TestBrowserStores)
#include "tst_browserstores.moc"
