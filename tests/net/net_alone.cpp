// The HTTPS client linked alone: no platform rule, no session cookie list, no
// window. It builds a Cookie header with a priority of its own choosing and
// turns a client on and off; building and linking is the test.

#include "net/cookieheader.h"
#include "net/httpclient.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
bool mine(const QString &name) { return name == QLatin1String("mine"); }
} // namespace

int main(int argc, char *argv[])
{
    net::keep_tls_state_until_exit();
    QCoreApplication app(argc, argv);
    CookieMap cookies;
    cookies.insert(QStringLiteral("mine"), QStringLiteral("1"));
    QStringList skipped;
    const QByteArray header = net::cookie_header(cookies, mine, &skipped);
    net::HttpClient client(1000, mine);
    if (header != "mine=1" || !skipped.isEmpty() || client.time_limit_ms() != 1000) {
        std::fprintf(stderr, "the client alone gave %s\n", header.constData());
        return 1;
    }
    return 0;
}
