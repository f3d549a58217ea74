#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The user's choices kept in config.ini: the keep and exclude keyword lists
// (one line of the edit per keyword, stored joined by ","), the switches of the
// two filters as check-state numbers (0 unticked, 2 ticked) and the id of the
// checked sort button (-1 for none).
struct Settings
{
    QString keepWords;
    int keepSwitch = 0;
    QString dropWords;
    int dropSwitch = 0;
    int sortId = -1;
};

namespace settingsfile {

extern const QString kFileName; // "config.ini", in the working directory

// The whole file, UTF-8 without a byte-order mark, sections 保留, 排除, 排序,
// "key = value" lines, an empty line after every section, lines ending in
// `lineEnd` (the platform's own line end unless a test asks for another).
QByteArray native_line_end();
QByteArray to_text(const Settings &s, const QByteArray &lineEnd = native_line_end());

// What a file yields. A value that is missing or not valid stays empty, and
// `problems` says why, one short Chinese phrase each.
struct ReadResult
{
    std::optional<QString> keepWords;
    std::optional<int> keepSwitch;
    std::optional<QString> dropWords;
    std::optional<int> dropSwitch;
    std::optional<int> sortId;
    QStringList problems;
};

ReadResult parse(const QByteArray &bytes);
// A missing file is a first start: all values empty and no problem.
ReadResult read(const QString &path);
// The one log line for a file with problems.
QString problems_message(const QStringList &problems);

// Replaces the file atomically: a failed save leaves the old file as it was.
bool write(const QString &path, const Settings &s, QString *error);

// A keyword edit's lines and their stored form.
QString lines_to_words(const QString &plainText);
QString words_to_lines(const QString &stored);

} // namespace settingsfile
