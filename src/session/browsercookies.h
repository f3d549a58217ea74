#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What the readers of the browsers' cookie stores share: the table of the
// browsers there are, where a user's profiles are looked for, one cookie as a
// browser keeps it, the rule that picks the platform's session out of a
// profile's cookies, and what bounds a reading. The stores themselves are
// read by firefoxstore and chromiumstore.
namespace browsercookies {

enum class Browser { Firefox, Chromium, Chrome, Edge, Brave };

// How a browser keeps its profiles and cookies: Firefox's way (profiles.ini,
// cookies.sqlite and a session file, values in clear) or the Chromium
// family's (Local State, "Default" and "Profile N", values encrypted).
enum class Family { Firefox, Chromium };

// One browser as the import knows it. Every list of browsers (the stores,
// the window's dialog, the command line, its help and its Tab completion)
// is read from this table: a browser that keeps its cookies as one of the
// families does is one more row.
struct BrowserInfo
{
    Browser browser;
    Family family;
    QString displayName;     // "Google Chrome"
    QString commandName;     // "chrome", as --from takes it
    QStringList underConfig; // its data folders below the desktop's configuration folder
    QStringList underHome;   // and below the home folder: older places, the snap's, the flatpak's
    // Chromium family: how the desktop's keyring knows the password of its
    // "Safe Storage": the "application" attribute it stores, the entry's label.
    QString keyringApplication;
    QString keyringLabel;
};

// Every browser, in the order the lists show them.
const QVector<BrowserInfo> &browsers();
const BrowserInfo &info(Browser browser);
// "Firefox", "Chromium", "Google Chrome", "Microsoft Edge", "Brave".
QString display_name(Browser browser);
// The name the command line takes: firefox, chromium, chrome, edge, brave.
QString command_name(Browser browser);
bool from_command_name(const QString &name, Browser *browser);
// "firefox|chromium|chrome|edge|brave"
QString command_names();
// "Firefox、Chromium、Google Chrome、Microsoft Edge 或 Brave"
QString display_names();

// Where a user's browser data lies: the home folder and the desktop's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
struct Places
{
    QString home;
    QString configHome;

    static Places from_environment();
};

// The folders where `browser` may keep its data (a Firefox folder holding
// profiles.ini, a Chromium-family folder holding "Local State"), whether or
// not they exist.
QStringList data_folders(Browser browser, const Places &places);

// One profile of one browser: its own cookies, history and settings.
struct Profile
{
    Browser browser = Browser::Firefox;
    QString name; // as the browser names it
    QString path; // its folder
};

// "Chromium 的配置“Default”", the profile's name quoted for display.
QString profile_label(const Profile &profile);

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
// Chinese that says what stands in the way and what to do. `notes` are lines
// about cookies left out while reading (too long, beyond the number a store
// can hold); `stopped` says the reading was stopped on request.
struct StoreRead
{
    bool ok = false;
    bool stopped = false;
    QVector<StoredCookie> cookies;
    QString error;
    QStringList notes;
};

// Asked now and then while a store is read or an import written: true when
// the user wants it to stop (Ctrl+C, SIGTERM, the dialog's "取消"). An empty
// function never asks to stop.
using Stop = std::function<bool()>;

// What bounds the reading of one profile's store: the user's wish to stop,
// and the time a store may take. A cookie store of a few thousand cookies
// reads in milliseconds; one that takes seconds is hostile or not a cookie
// store, and its reading is given up.
class Budget
{
public:
    static constexpr int kSeconds = 5;

    explicit Budget(Stop stop = {}, int ms = kSeconds * 1000);

    // True once the user asked to stop or the time is up; cheap enough to ask
    // every few hundred steps of a query.
    bool exhausted() const;
    bool stopped() const;
    bool timed_out() const { return m_deadline.hasExpired(); }
    // The failure a reading given up says: stopped, or out of time.
    QString reason() const;

private:
    Stop m_stop;
    QDeadlineTimer m_deadline;
    mutable bool m_stopped = false;
};

// The cookies a session consists of: expired ones (at `nowMs`) are left out,
// and of several cookies of one name the one for the most specific host wins
// (more labels, then a host-only cookie over one of the domain, then the
// longer path), the newest among equals. Ordered by when they were set, then
// by name.
QVector<StoredCookie> choose(const QVector<StoredCookie> &cookies, qint64 nowMs);

// The time now, in ms since 1970 (UTC).
qint64 now_ms();

// Whether the values are wanted, or only the cookies (to count them: nothing
// is decrypted then, and the keyring is not asked).
enum class Values { Count, Decrypt };

// The password of a Chromium-family browser's "Safe Storage", which keys the
// values it encrypts with the desktop's keyring ("v11"); or one line of
// Chinese saying why it cannot be had. The keyring is asked while `stop`
// does not ask to stop.
struct KeyringAnswer
{
    bool ok = false;
    bool stopped = false;
    QByteArray password;
    QString error;
};
using Keyring = std::function<KeyringAnswer(Browser, const Stop &)>;

} // namespace browsercookies
