#pragma once

#include <QString>

class QUrl;

namespace net {

// The registrable part of a host name ("taobao.com" for "try.taobao.com",
// "a.com.cn" for "x.a.com.cn"): the shortest suffix of two labels or more that
// is not a public suffix. Empty for an IP address, a single label, or a host
// that is itself a public suffix.
QString registrable_domain(const QString &host);

// Whether a call meant for `from` may take its cookies to `to` when it is
// redirected there: the same host, or another host of the same registrable
// domain. An IP address is its own site only.
bool same_site(const QUrl &from, const QUrl &to);

} // namespace net
