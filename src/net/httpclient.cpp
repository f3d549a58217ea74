/*
 * Sends https requests over one kept-alive TLS connection and follows redirects itself. get,
 * post_form and get_in_series build a Request and go through send, which runs call and then passes
 * successful answers to keptanswers. call checks the headers and the scheme, builds the Cookie
 * header, and loops over hops under one deadline. Each hop goes through exchange and round_trip,
 * which reuse m_connection when can_reuse allows and otherwise replace it, then run an Exchange on
 * its socket. A series takes its cookies from m_series, a jar seeded by start_series and fed with
 * each hop's Set-Cookie cookies.
 */
#include "net/httpclient.h"

#include "net/httpexchange.h"
#include "net/keptanswers.h"
#include "net/proxy.h"
#include "net/site.h"
#include "net/bodytext.h"
#include "net/cookieheader.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <openssl/crypto.h>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace net {

namespace {

// What the socket takes in at a time: four TLS records.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// A CR, LF or NUL in a name or value could end the header line early or split it into two lines.
bool header_is_safe(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

} // namespace

// Builds a URL-encoded form. For example, ("a","b c") and ("x","1") give a=b%20c&x=1, and an empty
// form gives an empty body.
QByteArray form_body(const FormFields &form)
{
    QByteArray body;
    for (const auto &field : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// OPENSSL_INIT_NO_ATEXIT keeps OpenSSL from registering its atexit cleanup, so its state lasts
// until the process exits.
void keep_tls_state_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

// One kept-alive connection, to one host and port, through one proxy or none.
struct HttpClient::Connection
{
    QString host;
    int port = 0;
    QNetworkProxy proxy;
    std::unique_ptr<QSslSocket> socket;
    bool reusable = false; // the last answer ended exactly and left it open for another request
};

HttpClient::HttpClient(int timeLimitMs, CookiePriority priority) : m_timeLimitMs(timeLimitMs), m_priority(priority)
{
}

HttpClient::~HttpClient() = default;

Response HttpClient::get(const QUrl &url, const CookieMap &cookies, const Headers &headers)
{
    Request r;
    r.url = url;
    r.cookies = cookies;
    r.headers = headers;
    return send(r);
}

Response HttpClient::post_form(const QUrl &url, const FormFields &form, const CookieMap &cookies,
                               const Headers &headers)
{
    Request r;
    r.method = QByteArrayLiteral("POST");
    r.url = url;
    r.form = form;
    r.cookies = cookies;
    r.headers = headers;
    return send(r);
}

// Only the cookies that a single call would send become the seed, so cookies skipped or over the
// limits never enter the jar. The names that cannot travel are returned.
QStringList HttpClient::start_series(const CookieMap &cookies, const QUrl &site, QStringList *overLimit)
{
    // The seed as one call would send it; the jar then holds what answers add.
    QStringList skipped;
    QVector<bool> sent;
    // The header itself is discarded; the call is made only to fill skipped, overLimit and sent.
    cookie_header(cookies, m_priority, &skipped, overLimit, &sent);
    QList<QNetworkCookie> seed;
    for (int i = 0; i < cookies.size(); ++i) {
        if (sent.at(i))
            seed.append(
                QNetworkCookie(cookies.entries().at(i).first.toUtf8(), cookies.entries().at(i).second.toUtf8()));
    }
    QUrl root = site;
    // With the path set to "/", the seed's default path is the root, so the jar offers the seed on
    // every path of the host.
    root.setPath(QStringLiteral("/"));
    root.setQuery(QString());
    // A fresh jar per series: nothing from an earlier series is sent. The
    // seed cookies belong to the site's host only.
    m_series.reset(new QNetworkCookieJar);
    m_series->setCookiesFromUrl(seed, root);
    return skipped;
}

Response HttpClient::get_in_series(const QUrl &url, const Headers &headers)
{
    Request r;
    r.url = url;
    r.headers = headers;
    r.mode = CookieMode::Series;
    return send(r);
}

// Collects the cookies of every Set-Cookie field, with the name matched in any letter case, as
// parsed by QNetworkCookie::parseCookies.
QList<QNetworkCookie> set_cookies(const Response &response)
{
    QList<QNetworkCookie> out;
    for (const auto &h : response.headers) {
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            out += QNetworkCookie::parseCookies(h.second);
    }
    return out;
}

Response HttpClient::send(const Request &request)
{
    Response out = call(request);
    // Only successful answers are copied.
    if (out.ok)
        keptanswers::copy_if_asked(out);
    return out;
}

Response HttpClient::call(const Request &request)
{
    Response out;
    // Any method other than POST is sent as GET, and only a POST carries the form.
    out.method = request.method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    out.url = request.url;
    out.form = request.method == "POST" ? request.form : FormFields();
    for (const auto &h : request.headers) {
        // The first unsafe or empty header name stops the call before any byte is sent. The error
        // quotes at most 40 characters of the name.
        if (!header_is_safe(h.first) || !header_is_safe(h.second) || h.first.isEmpty()) {
            out.error = QStringLiteral("请求头“%1”含有换行或空字符，未发送").arg(QString::fromLatin1(h.first.left(40)));
            return out;
        }
    }
    // Only https addresses that have a host are sent.
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty()) {
        out.error = QStringLiteral("不是 https 地址，未发送");
        return out;
    }
    const bool series = request.mode == CookieMode::Series;
    // Outside a series the header is built once for the whole call. In a series it is rebuilt on
    // each hop, and Names adds only names not yet listed.
    const QByteArray ownCookies =
        series ? QByteArray() : cookie_header(request.cookies, m_priority, &out.skippedCookies, &out.cookiesOverLimit);

    // Redirects are followed here rather than by Qt, which would keep sending
    // the Cookie header to wherever a redirect points.
    QByteArray method = request.method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    QByteArray body = method == "POST" ? form_body(request.form) : QByteArray();
    QUrl url = request.url;
    const QDeadlineTimer deadline(m_timeLimitMs); // for the whole call, redirects included
    for (int redirects = 0;; ++redirects) {
        QByteArray cookies;
        Headers headers;
        // In a series, the jar gives the cookies for the current hop's address. Otherwise the
        // cookies and the caller's headers go only while same_site holds for the first address and
        // this hop's. After an off-site redirect, neither goes.
        if (series) {
            if (m_series)
                cookies = series_cookie_header(m_series->cookiesForUrl(url), m_priority, &out.skippedCookies,
                                               &out.cookiesOverLimit);
            headers = request.headers;
        } else if (same_site(request.url, url)) {
            cookies = ownCookies;
            headers = request.headers;
        }
        // Each hop gets what remains of the deadline, at least 1 ms. For example, with 0
        // remaining, 1 is passed and the hop fails fast rather than receiving a zero limit.
        const int left = int(qMax<qint64>(1, deadline.remainingTime()));
        Hop hop = exchange(method, url, body, headers, cookies, left);
        if (!hop.error.isEmpty()) {
            out.error = hop.error;
            out.advice = hop.advice;
            return out;
        }
        // Cookies a hop sets enter the jar before the redirect is followed, so the next hop can
        // send them.
        if (series && m_series)
            m_series->setCookiesFromUrl(hop.setCookies, url);

        // A redirect status that comes without a Location header is returned as the answer.
        const bool redirect =
            hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307 || hop.status == 308;
        if (redirect && !hop.location.isEmpty()) {
            const QUrl target = url.resolved(QUrl::fromEncoded(hop.location));
            if (!target.isValid() || target.host().isEmpty()) {
                out.error = QStringLiteral("重定向的地址无效");
                return out;
            }
            // Requiring the same scheme keeps every hop on https.
            if (target.scheme() != url.scheme()) {
                out.error = QStringLiteral("被重定向到其它协议的地址，已停止");
                return out;
            }
            // redirects counts the redirects already followed, so at most kMaxRedirects are
            // followed, and one more fails the call.
            if (redirects == kMaxRedirects) {
                out.error = QStringLiteral("重定向次数过多");
                return out;
            }
            // As browsers do: only 307 and 308 repeat the method and its body.
            if (hop.status != 307 && hop.status != 308) {
                method = QByteArrayLiteral("GET");
                body.clear();
            }
            url = target;
            out.hops.append(url);
            continue;
        }
        out.ok = true;
        out.status = hop.status;
        out.headers = hop.fields;
        // Holds the Cookie header of the last hop only, which is empty if that hop left the site.
        out.cookies = cookies;
        out.body = hop.body;
        out.finalUrl = url;
        // The body is decoded with the last hop's Content-Type.
        out.text = decode_body(out.body, hop.contentType);
        return out;
    }
}

bool HttpClient::can_reuse(const QUrl &url, const QNetworkProxy &proxy) const
{
    // Reuse needs the same host, port (443 by default) and proxy, an answer that ended exactly, a
    // connected encrypted socket with nothing left to write, and nothing waiting to be read.
    const Connection *c = m_connection.get();
    if (!c || !c->reusable || c->host != url.host() || c->port != url.port(443) || c->proxy != proxy)
        return false;
    QSslSocket &socket = *c->socket;
    return socket.state() == QAbstractSocket::ConnectedState && socket.isEncrypted() && socket.bytesToWrite() == 0 &&
           socket.encryptedBytesToWrite() == 0 && !anything_arrived(socket);
}

Hop HttpClient::exchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                     const Headers &headers, const QByteArray &cookies, int timeLimitMs)
{
    // The proxy is chosen for each hop; an error comes back with the proxy advice.
    const ProxyChoice proxy = proxy_for_call(url);
    if (!proxy.error.isEmpty()) {
        Hop out;
        out.error = proxy.error;
        out.advice = kProxyAdvice;
        return out;
    }
    const QByteArray request = request_bytes(method, url, body, headers, cookies);
    // A connection found closed, or holding anything, before the request is
    // written is left for a new one: the request goes out once either way.
    const bool reused = can_reuse(url, proxy.proxy);
    if (!reused) {
        // Only one connection is kept, so the old socket is aborted before it is replaced.
        if (m_connection)
            m_connection->socket->abort();
        m_connection.reset(new Connection);
        m_connection->host = url.host();
        m_connection->port = url.port(443);
        m_connection->proxy = proxy.proxy;
        m_connection->socket.reset(new QSslSocket);
        // Bounded: the socket decrypts no more than this between two looks at
        // the time limit, however fast a server floods it.
        m_connection->socket->setReadBufferSize(kReadBufferBytes);
        m_connection->socket->setProxy(proxy.proxy);
        QSslConfiguration tls = m_connection->socket->sslConfiguration();
        // ALPN offers only http/1.1, because the answer is read as HTTP/1.1.
        tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        m_connection->socket->setSslConfiguration(tls);
    }
    return round_trip(request, reused, timeLimitMs);
}

Hop HttpClient::round_trip(const QByteArray &request, bool reused, int timeLimitMs)
{
    Connection &c = *m_connection;
    // Cleared before the run, so a hop that fails partway leaves the connection marked as not
    // reusable.
    c.reusable = false; // until an answer has come whole
    Exchange one(*c.socket, request, timeLimitMs, m_timeLimitMs);
    Hop hop = one.run(reused, c.host, quint16(c.port));
    // Whether the connection can carry the next request is whatever the Exchange reports after its
    // run.
    c.reusable = one.reusable();
    return hop;
}

} // namespace net
