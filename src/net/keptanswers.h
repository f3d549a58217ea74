#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace net {
struct Response;
}

// Copies of the platform's answers, for a report when the platform changes a
// page: each copy says what was asked (the method, the address, a POST's
// fields) and holds the answer's status, header fields and body, with every
// secret left out: the values of the cookies sent and set, the request's
// signature and tokens. A copy is a file of its own, written whole and
// readable by its owner only.
//
// An answer the program cannot read is kept in the folder "answers" of the
// working directory, beside config.ini, which holds the newest kMaxKept
// copies. When asked (the command line's --save-answers), every answer of the
// process is also copied to a folder of the user's choice.
namespace keptanswers {

extern const QString kFolder;             // "answers"
constexpr int kMaxKept = 20;              // copies kept in kFolder; older ones go
constexpr qint64 kMaxFileBytes = 1 << 20; // a copy's size; a longer body is cut

// The text of a copy: what was asked and what came back, secrets replaced by
// "<已去掉>". `why` says why it was kept. Never longer than kMaxFileBytes.
QByteArray copy_text(const net::Response &answer, const QString &why);

// The outcome of keeping a copy: its file's path (relative to the working
// directory for kFolder) or, when it could not be written, why not.
struct Kept
{
    QString path;
    QString error;
};

// Keeps a copy of an answer that could not be read in kFolder, and drops the
// oldest copies beyond kMaxKept.
Kept keep(const net::Response &answer, const QString &why);

// The words a failure line ends with: where the copy is and what to do with it.
QString note(const Kept &kept);

// From now on every answer of every call of this process is also copied into
// `folder` (made owner-only if missing). False, with one line in `error`,
// when the folder cannot be used. An empty `folder` stops the copying.
bool copy_every_answer_to(const QString &folder, QString *error);

// Called by the HTTP client with each answer it received.
void copy_if_asked(const net::Response &answer);

} // namespace keptanswers
