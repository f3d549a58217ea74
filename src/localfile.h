#pragma once

#include <QByteArray>
#include <QString>

// The two files the program keeps in its working directory (config.ini and
// cookie.txt) are read whole and replaced whole. This unit does both for
// them, with every failure told as a short Chinese reason (never Qt's English
// error text), so that each file's own messages can say what went wrong.
namespace localfile {

// What reading a whole file gave.
struct Read
{
    enum class Status {
        Ok,        // `bytes` holds the whole file
        Missing,   // there is no such file
        NotAFile,  // a folder, a device or a pipe stands in its place
        TooLarge,  // larger than the limit: not read at all
        Unreadable // it could not be opened or read; `reason` says why
    };
    Status status = Status::Missing;
    QByteArray bytes;
    qint64 size = 0; // the file's size, as the folder lists it
    QString reason;  // for NotAFile and Unreadable: what stands in the way
};

// Reads `path` whole when it is an ordinary file of at most `limit` bytes.
// A larger file is refused before a byte of it is read, so a huge file costs
// neither time nor memory; a pipe in the file's place never blocks the reader.
Read read_whole(const QString &path, qint64 limit);

// Who may read a file the program writes.
enum class Access {
    KeepExisting, // a replaced file keeps its mode; a new one gets the usual mode
    OwnerOnly     // owner read and write only, before any data goes in
};

// Replaces `path` whole with `bytes`, atomically: on failure the old file
// stays as it was and no temporary file is left behind. A file whose own mode
// has no write permission is never replaced, for root neither: the user made
// it read-only on purpose. On failure sets `reason` (when given) to a short
// Chinese phrase.
bool replace_whole(const QString &path, const QByteArray &bytes, Access access, QString *reason);

// A size in bytes for a message: "52,428,800 字节".
QString size_text(qint64 bytes);

// A system error number as a short Chinese phrase.
QString error_text(int error);

} // namespace localfile
