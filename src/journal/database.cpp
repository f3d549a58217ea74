#include "journal/database.h"

#include "journal/journal.h"
#include "journal/process.h"
#include "localfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace journal {

namespace {

// The schema, one step per version: a journal of version N is brought to the
// newest by the steps after its N-th, in one transaction. A step once
// released is never changed; a change of the layout is a step of its own.
const char *const kMigrations[] = {
    // 1: runs and their gateway calls. Times are milliseconds since 1970 (UTC);
    // the stored words are journal::key()'s. A run's pid, boot and proc_start
    // tell a run still under way in another program from one whose program
    // died without ending it.
    "CREATE TABLE runs ("
    "  id INTEGER PRIMARY KEY,"
    "  started INTEGER NOT NULL,"
    "  ended INTEGER,"
    "  origin TEXT NOT NULL,"
    "  given INTEGER NOT NULL,"
    "  tried INTEGER NOT NULL DEFAULT 0,"
    "  ending TEXT,"
    "  pid INTEGER NOT NULL,"
    "  boot TEXT NOT NULL,"
    "  proc_start INTEGER NOT NULL);"
    "CREATE TABLE calls ("
    "  id INTEGER PRIMARY KEY,"
    "  run INTEGER NOT NULL REFERENCES runs(id),"
    "  time INTEGER NOT NULL,"
    "  offer_id TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  step TEXT NOT NULL,"
    "  outcome TEXT NOT NULL,"
    "  code TEXT NOT NULL,"
    "  words TEXT NOT NULL,"
    "  http_status INTEGER NOT NULL,"
    "  duration_ms INTEGER NOT NULL);"
    "CREATE INDEX calls_by_time ON calls(time);"
    "CREATE INDEX calls_by_run ON calls(run);"
    // The day's count: successful applications in a time range.
    "CREATE INDEX calls_by_outcome ON calls(step, outcome, time);"
    "CREATE INDEX runs_open ON runs(ending) WHERE ending IS NULL;",
};

bool is_damage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Renames `from` to `to` when it is there; false, with `reason`, when that fails.
bool move_if_there(const QString &from, const QString &to, QString *reason)
{
    if (!QFileInfo::exists(from))
        return true;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *reason = localfile::error_text(errno);
        return false;
    }
    return true;
}

} // namespace

const int kSchemaVersion = int(sizeof kMigrations / sizeof kMigrations[0]);

QString sqlite_reason(int code)
{
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("文件已损坏或不是 SQLite 数据库");
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("另一个程序正占用它（等了 %1 秒）").arg(kBusyTimeoutMs / 1000);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("文件或文件夹不可写入");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    case SQLITE_IOERR:
        return QStringLiteral("读写文件出错");
    default:
        break;
    }
    return QStringLiteral("SQLite 错误 %1").arg(code);
}

QString damaged_name(const QString &path, qint64 nowMs)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        const QString name = info.completeBaseName() + QStringLiteral("-damaged-") + stamp +
                             (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + u'.' + info.suffix();
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo::exists(candidate + QStringLiteral("-wal")))
            return candidate;
    }
}

// ---- statements -------------------------------------------------------------

Statement::Statement(Database &db, const char *sql) : m_db(db)
{
    if (db.handle() && sqlite3_prepare_v2(db.handle(), sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        db.note_failure();
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    m_failed = !m_statement;
}

Statement::~Statement() { sqlite3_finalize(m_statement); }

void Statement::bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }

void Statement::bind(int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(m_statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

void Statement::bind_null(int index) { sqlite3_bind_null(m_statement, index); }

bool Statement::next()
{
    if (!m_statement || m_failed)
        return false;
    const int step = sqlite3_step(m_statement);
    if (step == SQLITE_ROW)
        return true;
    m_failed = step != SQLITE_DONE;
    if (m_failed)
        m_db.note_failure();
    return false;
}

bool Statement::run()
{
    next();
    const bool ok = !m_failed;
    reset();
    return ok;
}

void Statement::reset()
{
    if (m_statement)
        sqlite3_reset(m_statement);
    m_failed = !m_statement;
}

qint64 Statement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
}

bool Statement::is_null(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

// ---- the connection ---------------------------------------------------------

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

qint64 Database::last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }

bool Database::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    note_failure();
    return false;
}

void Database::note_failure()
{
    m_lastFailure = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
    if (m_lastFailure == SQLITE_OK)
        m_lastFailure = SQLITE_ERROR;
}

QString Database::failure() const
{
    // SQLite tells a full disk as such only for the database's own pages; a
    // log or index it cannot grow is a plain I/O error.
    const int primary = m_lastFailure & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) {
        struct statvfs disk
        {
        };
        if (::statvfs(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), &disk) == 0 &&
            disk.f_bavail == 0)
            return sqlite_reason(SQLITE_FULL);
    }
    return sqlite_reason(m_lastFailure);
}

bool Database::damaged() const { return is_damage(m_lastFailure); }

namespace {

using Opened = Result<std::shared_ptr<Database>>;

// Marks interrupted every run left open by a program that is no longer
// running: killed, crashed, or the machine switched off. Its calls stay as
// they were recorded; it counts as having ended with its last call.
void close_dead_runs(Database &db)
{
    Statement open(db, "SELECT id, pid, boot, proc_start FROM runs WHERE ending IS NULL");
    QVector<qint64> dead;
    while (open.next()) {
        const ProcessMark mark{open.integer(1), open.text(2), open.integer(3)};
        if (!still_running(mark))
            dead << open.integer(0);
    }
    if (open.failed() || dead.isEmpty())
        return;
    Statement close(db, "UPDATE runs SET ending = ?2,"
                        " ended = coalesce((SELECT max(time + duration_ms) FROM calls WHERE run = ?1), started),"
                        " tried = (SELECT count(*) FROM calls WHERE run = ?1 AND step = ?3)"
                        " WHERE id = ?1 AND ending IS NULL");
    for (const qint64 id : dead) {
        close.bind(1, id);
        close.bind(2, key(Ending::Interrupted));
        close.bind(3, key(Step::Apply));
        if (!close.run())
            return; // busy or unwritable: the next opening tries again
    }
}

// Brings the journal to this program's schema, in one transaction: another
// program opening it at the same moment waits, then finds it done.
bool migrate(Database &db, int *version)
{
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    Statement current(db, "PRAGMA user_version");
    *version = current.next() ? int(current.integer(0)) : -1;
    current.reset();
    bool ok = *version >= 0;
    for (int step = *version; ok && step < kSchemaVersion; ++step)
        ok = db.exec(kMigrations[step]);
    if (ok && *version < kSchemaVersion)
        ok = db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8().constData());
    if (!ok || !db.exec("COMMIT")) {
        // Past Database::exec: the failure to report is the step's, not the rollback's.
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    *version = kSchemaVersion;
    return true;
}

} // namespace

// One attempt at opening; `damaged` is set when the file is found damaged.
Result<std::shared_ptr<Database>> Database::open_once(const QString &path, Mode mode, bool *damaged, bool frozen)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        if (mode != Mode::Write)
            return std::shared_ptr<Database>();
        // Made owner-only before SQLite puts anything in it; SQLite gives its
        // -wal and -shm files the same mode.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return Failure(QStringLiteral("无法建立它：%1").arg(localfile::error_text(errno)));
        if (fd >= 0)
            ::close(fd);
    } else if (!info.isFile()) {
        return Failure(QStringLiteral("它不是文件"));
    } else if (mode != Mode::Look && (info.permissions() & 0x0077)) {
        // Owner-only, as the account's files are (nothing to do when it is not ours).
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }

    std::shared_ptr<Database> db(new Database);
    db->m_path = path;
    // A quick look may be taken where nothing can be written (a folder made
    // read-only, a full disk): nobody writes there, so the file is read as it
    // is, without the -shm file SQLite would otherwise make beside it.
    frozen = frozen || (mode == Mode::Look && !QFileInfo(info.absolutePath()).isWritable());
    const QByteArray address =
        frozen ? QUrl::fromLocalFile(path).toEncoded() + "?immutable=1" : QFile::encodeName(path);
    const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | (frozen ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    const int opened = sqlite3_open_v2(address.constData(), &db->m_db, flags, nullptr);
    if (opened != SQLITE_OK)
        return Failure(sqlite_reason(opened));
    sqlite3_extended_result_codes(db->m_db, 1);
    sqlite3_busy_timeout(db->m_db, kBusyTimeoutMs);
    const auto fail = [&]() -> Result<std::shared_ptr<Database>> {
        *damaged = db->damaged();
        return Failure(db->failure());
    };

    // SQLite reads the file only now: a file that is no database fails here.
    Statement version(*db, "PRAGMA user_version");
    if (!version.next())
        return fail();
    int schema = int(version.integer(0));
    version.reset();
    if (schema > kSchemaVersion)
        return Failure(QStringLiteral("它由较新版本的 Quorbel 建立（格式 %1，本程序只认识到 %2），请使用新版本")
                           .arg(schema)
                           .arg(kSchemaVersion));
    if (mode == Mode::Write) {
        // Several programs may read and write at once; a commit lands in the
        // log at once (a killed run loses nothing already recorded) and is
        // flushed to the disk at the log's checkpoints.
        Statement wal(*db, "PRAGMA journal_mode = WAL");
        if (!wal.next())
            return fail();
        if (wal.text(0) != QLatin1String("wal"))
            return Failure(QStringLiteral("无法切换到 WAL 模式"));
    }
    db->exec("PRAGMA synchronous = NORMAL");
    if (schema < kSchemaVersion) {
        if (mode == Mode::Look) {
            if (schema == 0)
                return std::shared_ptr<Database>(); // made, but nothing recorded yet
            return Failure(QStringLiteral("它的格式较旧，尚未更新"));
        }
        if (!migrate(*db, &schema)) {
            if (mode == Mode::Browse && schema == 0 && !db->damaged())
                return std::shared_ptr<Database>(); // an empty file where nothing can be written: nothing to show
            return fail();
        }
    }
    if (mode == Mode::Write) {
        // SQLite finds most damage only where it reads; a run checks the whole
        // file once, before its first record.
        Statement check(*db, "PRAGMA quick_check(1)");
        if (!check.next())
            return fail();
        if (check.text(0) != QLatin1String("ok")) {
            *damaged = true;
            return Failure(QStringLiteral("完整性检查未通过"));
        }
    }
    if (mode != Mode::Look)
        close_dead_runs(*db);
    return db;
}

Result<std::shared_ptr<Database>> Database::open(const QString &folder, Mode mode, QStringList *notices)
{
    const QString path = QDir(folder).filePath(kFileName);
    bool damaged = false;
    Result<std::shared_ptr<Database>> opened = open_once(path, mode, &damaged, false);
    if (mode == Mode::Look) {
        if (opened || damaged)
            return opened;
        // SQLite could not make its -shm file beside it (a full disk): read as it is.
        return open_once(path, mode, &damaged, true);
    }
    if (!damaged)
        return opened;
    // A damaged journal is kept for whoever wants to look into it, under a
    // name of its own, and the account starts a new one.
    const QString why = opened.failure().reason;
    opened = Failure(QString());
    const QString moved = damaged_name(path, system_now());
    QString reason;
    if (!move_if_there(path, moved, &reason) ||
        !move_if_there(path + QStringLiteral("-wal"), moved + QStringLiteral("-wal"), &reason))
        return Failure(QStringLiteral("%1 已损坏（%2），且无法改名保留：%3").arg(kFileName, why, reason));
    QFile::remove(path + QStringLiteral("-shm"));
    if (notices) {
        *notices << QStringLiteral("申请记录 %1 已损坏（%2），已改名为 %3 保留%4")
                        .arg(kFileName, why, QFileInfo(moved).fileName(),
                             mode == Mode::Write ? QStringLiteral("，并新建了申请记录")
                                                 : QStringLiteral("，下次申请时会新建申请记录"));
    }
    return open_once(path, mode, &damaged, false);
}

} // namespace journal
