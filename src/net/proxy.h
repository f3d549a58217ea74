#pragma once

#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>

class QUrl;

namespace net {

// What a user can do about a proxy that cannot be used or reached.
extern const QString kProxyAdvice;

// The proxy a call to `url` goes through, as curl and most Linux programs read
// the environment: `https_proxy`, else `all_proxy` (each also in capitals), an
// HTTP proxy that tunnels with CONNECT ("http://host:port", "host:port") or a
// SOCKS5 proxy ("socks5://", "socks5h://"), with optional "user:password@".
// No proxy for a host that `no_proxy` lists ("*", names that match themselves
// and every name below them, addresses, address ranges such as 10.0.0.0/8,
// each with an optional ":port"), nor for this machine itself (localhost and
// the loopback addresses). The certificate is always checked against the
// host of `url`, wherever the proxy is.
struct ProxyChoice
{
    QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    QString error; // set when the variable holds an address that cannot be used (what to do is kProxyAdvice)
};

ProxyChoice proxy_for(const QUrl &url, const QProcessEnvironment &environment);

// The proxy of a call to `url`: the program's own choice when it has made one
// (QNetworkProxy::setApplicationProxy, or a proxy factory of its own), else
// proxy_for() by this process's environment.
ProxyChoice proxy_for_call(const QUrl &url);

} // namespace net
