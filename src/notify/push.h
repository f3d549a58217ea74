#pragma once

#include "notify/report.h"
#include "result.h"

#include <QStringList>
#include <QThread>

namespace notify {

// Push to the user's phone or chat through Debian's `apprise` program, which
// speaks to ServerChan, Bark, DingTalk, Telegram, ntfy, mail and many more,
// each named by one URL whose token is a secret. No URL ever reaches a
// command line (where other users of the machine could read it): apprise
// gets them in an owner-only file of its own, removed afterwards, and the
// notification's text on its standard input.

// The time a push may take, all URLs together.
extern const int kPushTimeLimitMs;

// The environment variable a timer gives URLs in (separated by blanks), so
// that they never stand on the timer's command line.
extern const char kUrlsVariable[];

// A URL as a message shows it: its scheme only ("tgram://…"); what follows
// holds the token.
QString masked_url(const QString &url);
QString masked_urls(const QStringList &urls);

// The URLs of kUrlsVariable; those that are no URL are counted in `refused`.
QStringList urls_from_environment(int *refused = nullptr);

// The URLs once each, in their first order, without those that are no URL.
QStringList usable_urls(const QStringList &urls);

// Sends `report` to every URL through apprise (looked up on PATH), waiting at
// most `timeLimitMs`; a thread asked to stop gives up at once. A failure
// says what failed, in one line, naming URLs only as masked_url() does.
Done push(const QStringList &urls, const Report &report, int timeLimitMs = kPushTimeLimitMs);

// A push on a thread of its own, for a window that must not wait, and for a
// command line that Ctrl+C must be able to stop: `pushed` carries one line
// for the user ("通知已推送到 …" or the failure).
class PushWorker : public QThread
{
    Q_OBJECT

public:
    PushWorker(const QStringList &urls, const Report &report, int timeLimitMs = kPushTimeLimitMs);
    ~PushWorker() override;

signals:
    void pushed(bool ok, const QString &line);

protected:
    void run() override;

private:
    const QStringList m_urls;
    const Report m_report;
    const int m_timeLimitMs;
};

} // namespace notify
