#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// What the readers of the browsers' cookie stores share: which browsers there
// are, where a user's profiles are looked for, one cookie as a browser keeps
// it, and the rule that picks the platform's session out of a profile's
// cookies. The stores themselves are read by firefoxstore and chromiumstore.
namespace browsercookies {

enum class Browser { Firefox, Chromium, Chrome, Edge, Brave };

// Every browser, in the order the lists show them.
const QVector<Browser> &all_browsers();
// "Firefox", "Chromium", "Google Chrome", "Microsoft Edge", "Brave".
QString display_name(Browser browser);
// The name the command line takes: firefox, chromium, chrome, edge, brave.
QString command_name(Browser browser);
bool from_command_name(const QString &name, Browser *browser);

// Where a user's browser data lies: the home folder and the desktop's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
struct Places
{
    QString home;
    QString configHome;

    static Places from_environment();
};

// One profile of one browser: its own cookies, history and settings.
struct Profile
{
    Browser browser = Browser::Firefox;
    QString name; // as the browser names it
    QString path; // its folder
};

// One cookie as a browser keeps it. `value` is left empty where a store was
// read only to count (values of Chromium-family browsers are not decrypted then).
struct StoredCookie
{
    QByteArray name;
    QByteArray value;
    QString host;         // ".taobao.com" for a cookie of the domain, "i.taobao.com" for one of that host only
    QString path;         // "/"
    qint64 createdMs = 0; // when it was set, in ms since 1970 (UTC)
    qint64 expiresMs = 0; // when it expires, in ms since 1970; 0: when the browser's session ends
};

// What reading one profile's store gave: its platform cookies, or one line of
// Chinese that says what stands in the way and what to do.
struct StoreRead
{
    bool ok = false;
    QVector<StoredCookie> cookies;
    QString error;
};

// Whether a cookie kept for `host` (as the browser writes it, with or without
// its leading dot) belongs to `domain` or to a host name below it. Compared
// label by label, without regard to case: "nottaobao.com" is not below "taobao.com".
bool is_platform_host(const QString &host, const QString &domain);

// The cookies a session consists of: expired ones (at `nowMs`) are left out,
// and of several cookies of one name the one for the most specific host wins
// (more labels, then a host-only cookie over one of the domain, then the
// longer path), the newest among equals. Ordered by when they were set, then
// by name.
QVector<StoredCookie> choose(const QVector<StoredCookie> &cookies, qint64 nowMs);

// The time now, in ms since 1970 (UTC).
qint64 now_ms();

// The password of a Chromium-family browser's "Safe Storage", which keys the
// values it encrypts with the desktop's keyring ("v11"); or one line of
// Chinese saying why it cannot be had.
struct KeyringAnswer
{
    bool ok = false;
    QByteArray password;
    QString error;
};
using Keyring = std::function<KeyringAnswer(Browser)>;

} // namespace browsercookies
