#pragma once

#include <QCommandLineOption>
#include <QStringList>

class QCommandLineParser;

namespace notify {
struct Report;
}

namespace cli {

struct Context;

// How apply and check tell the user when they are done: --notify (a desktop
// notification, and a push to the URLs of config.ini's [notify]) and
// --notify-url (a push to that URL; also the URLs of QUORBEL_NOTIFY_URLS,
// which is how a timer gives them). Whether to tell at all comes from
// config.ini too: after every run, or only when something needs the user.
class Notifying
{
public:
    Notifying();

    QList<QCommandLineOption> options() const;
    bool read(const QCommandLineParser &parser, QString *error);
    // Whether anyone is to be told.
    bool wanted() const;
    // Tells the user of `report` as asked. What could not be done (no desktop
    // session, no apprise, a push that failed) is one line each on standard
    // error; the command's exit status never depends on it.
    void tell(Context &context, const notify::Report &report) const;

    static QString help_notes();

private:
    QCommandLineOption m_notifyOption;
    QCommandLineOption m_urlOption;
    bool m_notify = false;
    QStringList m_urls;
};

} // namespace cli
