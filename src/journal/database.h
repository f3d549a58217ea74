#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The journal's SQLite database: opening it (made owner-only, in WAL mode so
// that a run and a reader, or two runs of two programs, go on at once; a
// schema version with its migrations; a damaged file moved aside), and a thin
// layer over SQLite's statements. A connection belongs to the thread that
// opened it: every thread that writes or reads opens its own.
namespace journal {

// The schema version this program writes (PRAGMA user_version).
extern const int kSchemaVersion;

// How long a writer waits for another program's write to finish.
constexpr int kBusyTimeoutMs = 3000;

class Database;

// One prepared statement of a connection.
class Statement
{
public:
    Statement(Database &db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return m_statement != nullptr; }
    void bind(int index, qint64 value);
    void bind(int index, const QString &text);
    void bind_null(int index);
    // The next row: true while there is one; false at the end and on a failure (see failed()).
    bool next();
    // Runs a statement that gives no rows; false on a failure.
    bool run();
    bool failed() const { return m_failed; }
    // Back to its start, bindings kept, to run it again.
    void reset();

    qint64 integer(int column) const;
    QString text(int column) const;
    bool is_null(int column) const;

private:
    Database &m_db;
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
};

class Database
{
public:
    enum class Mode {
        // A run: the journal is made when there is none, checked for damage,
        // brought to this program's schema, and runs of programs that died
        // are marked interrupted.
        Write,
        // The history's window and command: an existing journal is brought to
        // this program's schema and runs of programs that died are marked
        // interrupted; none is made.
        Browse,
        // A quick look (the day's count): an existing journal is read as it
        // is; nothing is written.
        Look
    };

    // What opening gave: a connection, or none when there is no journal yet
    // (never with Write). `notices` get the lines to tell the user once: a
    // damaged journal moved aside.
    static Result<std::shared_ptr<Database>> open(const QString &folder, Mode mode, QStringList *notices);

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString path() const { return m_path; }
    // The row id the last INSERT of this connection gave.
    qint64 last_insert_id() const;
    // Runs SQL statements that give no rows; false on a failure.
    bool exec(const char *sql);
    // The last failure of this connection, as a short Chinese phrase.
    QString failure() const;
    // Whether the last failure says the file is damaged (or no SQLite database at all).
    bool damaged() const;
    // Takes the connection's latest result as its last failure (statements do).
    void note_failure();

private:
    Database() = default;
    static Result<std::shared_ptr<Database>> open_once(const QString &path, Mode mode, bool *damaged, bool frozen);

    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_lastFailure = 0;
};

// The reason for an SQLite result code, as a short Chinese phrase.
QString sqlite_reason(int code);

// Where a damaged journal at `path` is moved: beside it, named after the
// moment (local time) it was found, never over another file.
QString damaged_name(const QString &path, qint64 nowMs);

} // namespace journal
