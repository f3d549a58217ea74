#include "net/site.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace net {

namespace {

// Qt's cookie jar knows the public suffix list: it refuses a cookie whose
// domain is a public suffix ("com", "com.cn", "github.io").
class SuffixProbe : public QNetworkCookieJar
{
public:
    bool is_public_suffix(const QString &domain) const
    {
        QNetworkCookie probe("n", "v");
        probe.setDomain(QLatin1Char('.') + domain);
        // A host below the domain: for the domain itself every cookie is valid.
        return !validateCookie(probe, QUrl(QStringLiteral("https://x.") + domain));
    }
};

bool is_ip_address(const QString &host)
{
    QHostAddress address;
    return address.setAddress(host);
}

} // namespace

QString registrable_domain(const QString &host)
{
    const QString h = host.toLower();
    if (h.isEmpty() || is_ip_address(h))
        return QString();
    const QStringList labels = h.split(QLatin1Char('.'));
    if (labels.contains(QString()))
        return QString(); // "a..b", ".a", "a."
    const SuffixProbe probe;
    for (int n = 2; n <= labels.size(); ++n) {
        const QString suffix = labels.mid(labels.size() - n).join(QLatin1Char('.'));
        if (!probe.is_public_suffix(suffix))
            return suffix;
    }
    return QString();
}

bool same_site(const QUrl &from, const QUrl &to)
{
    const QString a = from.host().toLower();
    const QString b = to.host().toLower();
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QString site = registrable_domain(a);
    return !site.isEmpty() && site == registrable_domain(b);
}

} // namespace net
