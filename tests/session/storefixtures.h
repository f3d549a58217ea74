#pragma once

// Browsers' cookie stores made the way the browsers make them, for the tests
// and benchmarks of the import: Chromium-family databases (values under
// "v10", "v11" and schemes no reader knows), Firefox's database and its
// mozLz4 session files. Each maker returns false (with a warning) when the
// store could not be made.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QVector>

#include "session/chromiumstore.h"

#include <lz4.h>
#include <openssl/evp.h>
#include <sqlite3.h>

namespace storefixtures {

constexpr qint64 kBrowserEpochUs = 11644473600LL * 1000 * 1000;

inline qint64 browser_us(qint64 ms) { return ms * 1000 + kBrowserEpochUs; }

// A database as a browser holds it: open, written through SQLite.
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

inline QByteArray encrypt(const QByteArray &password, const QByteArray &plain)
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

inline const QByteArray kKeyringPassword = "known keyring password";

// A Chromium profile folder holding `cookies` in a database of `version`.
inline bool make_chromium_store(const QString &profile, int version, const ChromeCookies &cookies, bool network = true)
{
    QDir().mkpath(profile + (network ? QStringLiteral("/Network") : QString()));
    Db db(profile + (network ? QStringLiteral("/Network/Cookies") : QStringLiteral("/Cookies")));
    if (!db.exec("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
                 "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, "
                 "top_frame_site_key TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, "
                 "encrypted_value BLOB NOT NULL, path TEXT NOT NULL, expires_utc INTEGER NOT NULL, "
                 "is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, last_access_utc INTEGER NOT NULL, "
                 "has_expires INTEGER NOT NULL, is_persistent INTEGER NOT NULL, priority INTEGER NOT NULL, "
                 "samesite INTEGER NOT NULL, source_scheme INTEGER NOT NULL, source_port INTEGER NOT NULL, "
                 "last_update_utc INTEGER NOT NULL, source_type INTEGER NOT NULL, "
                 "has_cross_site_ancestor INTEGER NOT NULL);") ||
        !db.exec("INSERT INTO meta VALUES ('version', '" + QByteArray::number(version) + "')"))
        return false;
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
            clear = QString::fromUtf8(c.value.constData(), c.value.size());
            break;
        }
        if (!db.insert("INSERT INTO cookies VALUES (?, ?, ?, ?, ?, ?, '/', ?, 1, 0, ?, ?, ?, 1, 0, 2, 443, ?, 0, 0)",
                       {browser_us(c.createdMs), c.host, c.topFrame,
                        QString::fromUtf8(c.name.constData(), c.name.size()), clear, encrypted,
                        c.expiresMs ? browser_us(c.expiresMs) : 0, browser_us(c.createdMs), c.expiresMs ? 1 : 0,
                        c.expiresMs ? 1 : 0, browser_us(c.createdMs)}))
            return false;
    }
    return true;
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

inline QByteArray moz_lz4(const QByteArray &text)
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
inline QByteArray session_json(const QVector<QPair<QByteArray, QByteArray>> &cookies, const QString &host,
                               int container = 0)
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

inline bool make_firefox_store(const QString &profile, int schema, const QVector<FoxCookie> &cookies,
                               Db **keepOpen = nullptr)
{
    QDir().mkpath(profile);
    auto *db = new Db(profile + QStringLiteral("/cookies.sqlite"));
    bool ok =
        db->exec("PRAGMA journal_mode = WAL; PRAGMA user_version = " + QByteArray::number(schema) +
                 "; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', "
                 "name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, "
                 "creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, "
                 "sameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER "
                 "DEFAULT 0, updateTime INTEGER, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, "
                 "originAttributes))");
    const qint64 unit = schema >= 16 ? 1 : 1000;
    for (const FoxCookie &c : cookies) {
        ok = ok &&
             db->insert("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed, "
                        "creationTime, isSecure, isHttpOnly, updateTime) VALUES (?, ?, ?, ?, '/', ?, ?, ?, 0, 0, ?)",
                        {c.origin, QString::fromUtf8(c.name.constData(), c.name.size()),
                         QString::fromUtf8(c.value.constData(), c.value.size()), c.host, c.expiresMs / unit,
                         c.createdMs * 1000, c.createdMs * 1000, c.createdMs * 1000});
    }
    if (keepOpen)
        *keepOpen = db; // the rows stay in its log while it is open, as with a running browser
    else
        delete db;
    return ok;
}

inline bool write_bytes(const QString &path, const QByteArray &bytes, qint64 mtimeMs = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !mtimeMs || (f.open(QIODevice::ReadWrite) &&
                        f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
}

} // namespace storefixtures
