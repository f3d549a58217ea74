#include "session/browsercookies.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include <algorithm>

namespace browsercookies {

namespace {

struct BrowserNames
{
    Browser browser;
    const char *display;
    const char *command;
};

// clang-format off
const BrowserNames kNames[] = {
    {Browser::Firefox,  "Firefox",        "firefox"},
    {Browser::Chromium, "Chromium",       "chromium"},
    {Browser::Chrome,   "Google Chrome",  "chrome"},
    {Browser::Edge,     "Microsoft Edge", "edge"},
    {Browser::Brave,    "Brave",          "brave"},
};
// clang-format on

const BrowserNames &names_of(Browser browser)
{
    for (const BrowserNames &n : kNames) {
        if (n.browser == browser)
            return n;
    }
    return kNames[0];
}

QString bare_host(const QString &host)
{
    QString h = host.toLower();
    if (h.startsWith(u'.'))
        h.remove(0, 1);
    return h;
}

} // namespace

const QVector<Browser> &all_browsers()
{
    static const QVector<Browser> browsers = [] {
        QVector<Browser> all;
        for (const BrowserNames &n : kNames)
            all << n.browser;
        return all;
    }();
    return browsers;
}

QString display_name(Browser browser) { return QString::fromLatin1(names_of(browser).display); }

QString command_name(Browser browser) { return QString::fromLatin1(names_of(browser).command); }

bool from_command_name(const QString &name, Browser *browser)
{
    for (const BrowserNames &n : kNames) {
        if (name == QLatin1String(n.command)) {
            *browser = n.browser;
            return true;
        }
    }
    return false;
}

Places Places::from_environment()
{
    Places places;
    places.home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The desktop's rule: a relative path there is to be ignored.
    places.configHome = QDir::isAbsolutePath(config) ? config : places.home + QStringLiteral("/.config");
    return places;
}

bool is_platform_host(const QString &host, const QString &domain)
{
    const QString h = bare_host(host);
    const QString d = bare_host(domain);
    if (h.isEmpty() || d.isEmpty())
        return false;
    return h == d || (h.endsWith(d) && h.at(h.size() - d.size() - 1) == u'.');
}

QVector<StoredCookie> choose(const QVector<StoredCookie> &cookies, qint64 nowMs)
{
    // Whether `a` is what a browser would rather send than `b` of the same name.
    const auto better = [](const StoredCookie &a, const StoredCookie &b) {
        const int labelsA = bare_host(a.host).count(u'.');
        const int labelsB = bare_host(b.host).count(u'.');
        if (labelsA != labelsB)
            return labelsA > labelsB;
        const bool hostOnlyA = !a.host.startsWith(u'.');
        const bool hostOnlyB = !b.host.startsWith(u'.');
        if (hostOnlyA != hostOnlyB)
            return hostOnlyA;
        if (a.path.size() != b.path.size())
            return a.path.size() > b.path.size();
        return a.createdMs > b.createdMs;
    };
    QVector<StoredCookie> chosen;
    QHash<QByteArray, int> byName;
    for (const StoredCookie &c : cookies) {
        if (c.expiresMs != 0 && c.expiresMs <= nowMs)
            continue;
        const auto it = byName.constFind(c.name);
        if (it == byName.constEnd()) {
            byName.insert(c.name, chosen.size());
            chosen << c;
        } else if (better(c, chosen.at(it.value()))) {
            chosen[it.value()] = c;
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const StoredCookie &a, const StoredCookie &b) {
        return a.createdMs != b.createdMs ? a.createdMs < b.createdMs : a.name < b.name;
    });
    return chosen;
}

qint64 now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace browsercookies
