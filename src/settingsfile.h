#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Who hears of a run's end (and of an account check), and when: the Apprise
// URLs to push to, and whether to tell the user after every run or only when
// something needs them (log in again, pass the platform's verification, a run
// that did not get through). Kept in the [notify] section of config.ini, which
// a file without it lacks: then no URL, and every run is told.
struct NotifySettings
{
    QStringList urls;
    bool onlyWhenNeeded = false;

    bool isDefault() const { return urls.isEmpty() && !onlyWhenNeeded; }
    bool operator==(const NotifySettings &other) const
    {
        return urls == other.urls && onlyWhenNeeded == other.onlyWhenNeeded;
    }
};

// The user's choices kept in config.ini: the keep and exclude keyword lists
// (one line of the edit per keyword, stored joined by ","), the switches of the
// two filters as check-state numbers (0 unticked, 2 ticked), the id of the
// checked sort button (-1 for none), and the notifications.
struct Settings
{
    QString keepWords;
    int keepSwitch = 0;
    QString dropWords;
    int dropSwitch = 0;
    int sortId = -1;
    NotifySettings notify;
};

namespace settingsfile {

extern const QString kFileName; // "config.ini", in the working directory

// The largest file the reader takes and the writer writes: the file is a few
// lines long, so anything larger is not ours, and keyword lists that would
// make it larger are refused when saving rather than lost at the next start.
extern const qint64 kMaxBytes;

// The whole file, UTF-8 without a byte-order mark, sections 保留, 排除, 排序,
// "key = value" lines, an empty line after every section, lines ending in
// `lineEnd` (the platform's own line end unless a test asks for another).
// A [notify] section follows only when the notifications are not the
// default ones: one "url = " line per URL, then "when = always" or "needed".
// URLs that is_notify_url() refuses are left out.
QByteArray native_line_end();
QByteArray to_text(const Settings &s, const QByteArray &lineEnd = native_line_end());

// What a file yields. A value that is missing or not valid stays empty, and
// `problems` says why, one short Chinese phrase each, for the first few
// problems; `moreProblems` counts the rest.
struct ReadResult
{
    std::optional<QString> keepWords;
    std::optional<int> keepSwitch;
    std::optional<QString> dropWords;
    std::optional<int> dropSwitch;
    std::optional<int> sortId;
    NotifySettings notify; // the default ones when the file has no [notify] section
    QStringList problems;
    int moreProblems = 0;
    // The file is there but nothing in it could be taken (unreadable, not a
    // file, too large, not UTF-8 text): it may hold the user's settings in a
    // form this reader does not know, so this run must leave it as it is.
    bool keepFile = false;
};
constexpr int kNamedProblems = 5;

ReadResult parse(const QByteArray &bytes);
// A missing file is a first start: all values empty and no problem.
ReadResult read(const QString &path);
// The problems of a file: the first few named, the number of the others.
QString problems_text(const ReadResult &r);
// The one log line for a file with problems, and what becomes of the file.
QString problems_message(const ReadResult &r);

// Replaces the file atomically: a failed save leaves the old file as it was.
// Settings whose text would be larger than kMaxBytes are not written; a file
// whose own mode allows no writing is kept. A file that holds notification
// URLs (their tokens are secrets) becomes readable by its owner only. `error`
// gets one Chinese line.
bool write(const QString &path, const Settings &s, QString *error);

// Whether a text can stand as one Apprise URL in the file: a scheme, "://"
// and the rest, with no blank and no control character anywhere.
bool is_notify_url(const QString &text);

// A keyword edit's lines and their stored form: line ends become ",". The
// reader gives the stored form back trimmed of white space at both ends.
QString lines_to_words(const QString &plainText);
QString words_to_lines(const QString &stored);
// The edit's text as it comes back after a save and a restart: what the
// keyword filters use, so that a fetch keeps the same offers before and after.
QString reloaded_lines(const QString &plainText);

} // namespace settingsfile
