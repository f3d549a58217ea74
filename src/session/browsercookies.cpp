#include "session/browsercookies.h"

#include "textdisplay.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include <algorithm>

namespace browsercookies {

namespace {

QStringList strings(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromLatin1(n);
    return out;
}

QString bare_host(const QString &host)
{
    QString h = host.toLower();
    if (h.startsWith(u'.'))
        h.remove(0, 1);
    return h;
}

} // namespace

const QVector<BrowserInfo> &browsers()
{
    // clang-format off
    static const QVector<BrowserInfo> table = {
        {Browser::Firefox, Family::Firefox, QStringLiteral("Firefox"), QStringLiteral("firefox"),
         strings({"mozilla/firefox"}),
         strings({".mozilla/firefox", "snap/firefox/common/.mozilla/firefox",
                  ".var/app/org.mozilla.firefox/.mozilla/firefox", ".var/app/org.mozilla.firefox/config/mozilla/firefox"}),
         {}, {}},
        {Browser::Chromium, Family::Chromium, QStringLiteral("Chromium"), QStringLiteral("chromium"),
         strings({"chromium"}),
         strings({"snap/chromium/common/chromium", ".var/app/org.chromium.Chromium/config/chromium"}),
         QStringLiteral("chromium"), QStringLiteral("Chromium Safe Storage")},
        {Browser::Chrome, Family::Chromium, QStringLiteral("Google Chrome"), QStringLiteral("chrome"),
         strings({"google-chrome", "google-chrome-beta", "google-chrome-unstable"}),
         strings({".var/app/com.google.Chrome/config/google-chrome"}),
         QStringLiteral("chrome"), QStringLiteral("Chrome Safe Storage")},
        {Browser::Edge, Family::Chromium, QStringLiteral("Microsoft Edge"), QStringLiteral("edge"),
         strings({"microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev"}),
         strings({".var/app/com.microsoft.Edge/config/microsoft-edge"}),
         QStringLiteral("microsoft-edge"), QStringLiteral("Microsoft Edge Safe Storage")},
        {Browser::Brave, Family::Chromium, QStringLiteral("Brave"), QStringLiteral("brave"),
         strings({"BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser-Beta", "BraveSoftware/Brave-Browser-Nightly"}),
         strings({"snap/brave/current/.config/BraveSoftware/Brave-Browser",
                  ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"}),
         QStringLiteral("brave"), QStringLiteral("Brave Safe Storage")},
    };
    // clang-format on
    return table;
}

const BrowserInfo &info(Browser browser)
{
    for (const BrowserInfo &b : browsers()) {
        if (b.browser == browser)
            return b;
    }
    return browsers().constFirst();
}

QString display_name(Browser browser) { return info(browser).displayName; }

QString command_name(Browser browser) { return info(browser).commandName; }

bool from_command_name(const QString &name, Browser *browser)
{
    for (const BrowserInfo &b : browsers()) {
        if (name == b.commandName) {
            *browser = b.browser;
            return true;
        }
    }
    return false;
}

QString command_names()
{
    QStringList names;
    for (const BrowserInfo &b : browsers())
        names << b.commandName;
    return names.join(u'|');
}

QString display_names()
{
    QStringList names;
    for (const BrowserInfo &b : browsers())
        names << b.displayName;
    const QString last = names.takeLast();
    return names.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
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

QStringList data_folders(Browser browser, const Places &places)
{
    QStringList out;
    for (const QString &sub : info(browser).underConfig)
        out << places.configHome + u'/' + sub;
    for (const QString &sub : info(browser).underHome)
        out << places.home + u'/' + sub;
    return out;
}

QString profile_label(const Profile &profile)
{
    return QStringLiteral("%1 的配置“%2”").arg(display_name(profile.browser), textdisplay::shown_name(profile.name));
}

Budget::Budget(Stop stop, int ms) : m_stop(std::move(stop)), m_deadline(ms) {}

bool Budget::stopped() const
{
    if (!m_stopped && m_stop && m_stop())
        m_stopped = true;
    return m_stopped;
}

bool Budget::exhausted() const { return stopped() || timed_out(); }

QString Budget::reason() const
{
    if (stopped())
        return QStringLiteral("已中断");
    return QStringLiteral("读取用时超过 %1 秒（内容大得异常，不像浏览器的 cookie 数据库）").arg(kSeconds);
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
