#pragma once

#include <QString>

namespace cli {

// Where a command's texts go. Results go to standard output and nothing
// else does, so a script can read them; progress goes to standard error, and
// only when someone watches (a terminal) or --verbose asks for it; every
// failure goes to standard error as one line. All in UTF-8, whatever the
// locale: cron and systemd start programs with none.
class Output
{
public:
    explicit Output(bool showProgress) : m_showProgress(showProgress) {}

    bool shows_progress() const { return m_showProgress; }

    // One result, written as it is and ended by a line feed, at once.
    void result(const QString &text);
    // Bytes of results, written as they are (a CSV text, its line ends its own).
    void raw(const QByteArray &bytes);
    // A progress text, without its leading and trailing line breaks.
    void progress(const QString &text);
    // A failure, or something the user must know, as one line.
    void failure(const QString &text);
    // The last line failure() wrote, as it wrote it: what a notification names as the cause.
    QString last_failure() const { return m_lastFailure; }

private:
    bool m_showProgress;
    QString m_lastFailure;
};

// A text as one line: its lines trimmed and joined, empty ones left out.
QString one_line(const QString &text);

} // namespace cli
