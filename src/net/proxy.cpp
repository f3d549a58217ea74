/*
 * Chooses the proxy for an HTTPS call the way curl reads the environment. proxy_for_call takes the
 * proxy the program set through Qt when there is one; otherwise it copies only the proxy and
 * no_proxy variables into a fresh environment and passes it to proxy_for. proxy_for takes the
 * first non-empty proxy variable and skips the proxy for loopback hosts and hosts that a no_proxy
 * entry matches. It then parses the address into an HTTP or SOCKS5 QNetworkProxy, or sets an error
 * that names the variable.
 */
#include "net/proxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <iterator>

namespace net {

const QString kProxyAdvice = QStringLiteral("请检查代理设置");

namespace {

// Looked at in this order; the first that is set and not empty names the proxy.
const char *const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
// The lower-case no_proxy wins over NO_PROXY when both are non-empty.
const char *const kNoProxyVariables[] = {"no_proxy", "NO_PROXY"};

bool is_this_machine(const QString &host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Whether one entry of no_proxy names `host` (and `port`).
bool listed(QString entry, const QString &host, int port)
{
    entry = entry.trimmed().toLower();
    if (entry == QLatin1String("*"))
        return true;
    // An optional port: "name:443", "10.0.0.1:443", "[::1]:443".
    static const QRegularExpression withPort(QStringLiteral(R"(^(\[[^\]]*\]|[^:\[\]]*):(\d+)$)"));
    const QRegularExpressionMatch m = withPort.match(entry);
    // With entry "example.com:8443" and port 443 the entry does not apply. A bare "::1" fails the
    // pattern, because group 1 admits no colon, so it is kept whole.
    if (m.hasMatch()) {
        if (m.captured(2).toInt() != port)
            return false;
        entry = m.captured(1);
    }
    if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']')))
        entry = entry.mid(1, entry.size() - 2);
    // "*.example.com" and ".example.com" both become "example.com", which then matches that name
    // and every name below it.
    if (entry.startsWith(QLatin1String("*.")))
        entry = entry.mid(2);
    else if (entry.startsWith(QLatin1Char('.')))
        entry = entry.mid(1);
    if (entry.isEmpty())
        return false;

    const QHostAddress address(host);
    if (!address.isNull()) {
        if (entry.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            return !subnet.first.isNull() && address.isInSubnet(subnet);
        }
        const QHostAddress other(entry);
        return !other.isNull() && other.isEqual(address);
    }
    // "example.com" matches "api.example.com" but not "badexample.com", because a dot must come
    // before the suffix.
    return host == entry || host.endsWith(QLatin1Char('.') + entry);
}

// Values are trimmed, so a variable holding only spaces counts as unset and the next name is
// tried.
QString first_set(const QProcessEnvironment &environment, const char *const *names, int count, QString *which)
{
    for (int i = 0; i < count; ++i) {
        const QString value = environment.value(QLatin1String(names[i])).trimmed();
        if (!value.isEmpty()) {
            if (which)
                *which = QLatin1String(names[i]);
            return value;
        }
    }
    return QString();
}

} // namespace

ProxyChoice proxy_for(const QUrl &url, const QProcessEnvironment &environment)
{
    ProxyChoice out;
    QString variable;
    const QString address = first_set(environment, kProxyVariables, int(std::size(kProxyVariables)), &variable);
    const QString host = url.host().toLower();
    if (address.isEmpty() || is_this_machine(host))
        return out;
    const QString noProxy = first_set(environment, kNoProxyVariables, int(std::size(kNoProxyVariables)), nullptr);
    const QStringList entries = noProxy.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // A URL without a port is taken as HTTPS's 443, so an entry such as "host:443" also
        // matches plain https addresses.
        if (listed(entry, host, url.port(443)))
            return out;
    }

    const QUrl proxy(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address,
                     QUrl::StrictMode);
    const QString scheme = proxy.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    if (!proxy.isValid() || proxy.host().isEmpty() || type == QNetworkProxy::DefaultProxy ||
        (proxy.path() != QLatin1String("/") && !proxy.path().isEmpty())) {
        // The value itself is never shown: it may hold a password.
        out.error = QStringLiteral("环境变量 %1 中的代理地址无法使用（可用 http:// 或 socks5:// 代理）").arg(variable);
        return out;
    }
    // curl's default port for a proxy named without one.
    out.proxy = QNetworkProxy(type, proxy.host(), quint16(proxy.port(1080)), proxy.userName(QUrl::FullyDecoded),
                              proxy.password(QUrl::FullyDecoded));
    if (scheme == QLatin1String("socks5")) // names are looked up here; socks5h leaves that to the proxy
        out.proxy.setCapabilities(out.proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
    return out;
}

ProxyChoice proxy_for_call(const QUrl &url)
{
    ProxyChoice out;
    // When Qt is not set to use the system configuration, the factory's first answer for this URL
    // is used, and a DefaultProxy answer leaves NoProxy.
    if (!QNetworkProxyFactory::usesSystemConfiguration()) {
        const QList<QNetworkProxy> chosen = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
        if (!chosen.isEmpty() && chosen.first().type() != QNetworkProxy::DefaultProxy)
            out.proxy = chosen.first();
        return out;
    }
    // Qt's own reading of the environment differs (http_proxy stands in for a
    // missing https_proxy, all_proxy is not read for https): the variables are
    // read here, and only these.
    QProcessEnvironment environment;
    // Only variables that are set are copied, so first_set never sees an unrelated variable.
    for (const char *name : kProxyVariables) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    for (const char *name : kNoProxyVariables) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));
    }
    return proxy_for(url, environment);
}

} // namespace net
