#include "net/httpclient.h"

#include "net/answerreader.h"
#include "net/keptanswers.h"
#include "net/proxy.h"
#include "net/site.h"
#include "platform.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTextCodec>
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

bool header_is_safe(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

QTextCodec *codec_named(QByteArray name)
{
    name = name.trimmed().toLower();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return nullptr;
    // The platform's pages say GBK or GB2312 and use characters of their superset.
    if (name == "gbk" || name == "gb2312" || name == "cp936" || name == "x-gbk" || name == "gb_2312-80")
        name = "GB18030";
    return QTextCodec::codecForName(name);
}

QByteArray charset_of(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8);
    }
    return {};
}

QTextCodec *codec_from_meta(const QByteArray &body)
{
    // Only the head of a page may declare its charset.
    static const QRegularExpression meta(QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(4096)));
    return m.hasMatch() ? codec_named(m.captured(1).toLatin1()) : nullptr;
}

} // namespace

bool cookie_can_travel(const QString &name, const QString &value)
{
    if (name.isEmpty() || !name.isValidUtf16() || !value.isValidUtf16())
        return false;
    const auto bad = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u';'; };
    for (QChar c : name) {
        if (bad(c) || c == u'=' || c == u' ')
            return false;
    }
    for (QChar c : value) {
        if (bad(c))
            return false;
    }
    return true;
}

namespace {

using CookiePair = QPair<QString, QString>;

// Names, each once, in the order first met; a whole browser's export may
// bring thousands.
class Names
{
public:
    explicit Names(QStringList *out) : m_out(out)
    {
        if (out)
            m_seen = QSet<QString>(out->begin(), out->end()); // named by an earlier hop of the call
    }
    void add(const QString &name)
    {
        if (m_out && !m_seen.contains(name)) {
            m_seen.insert(name);
            m_out->append(name);
        }
    }

private:
    QStringList *m_out;
    QSet<QString> m_seen;
};

// The Cookie header for one call, as cookie_header() says. A cookie larger
// than a browser keeps is a tracker's or a broken one; beyond the number a
// browser keeps, the largest go first: the session and the platform's tokens
// are short ids, the large ones are trackers' records. `sent`, when given,
// gets whether each cookie goes.
QByteArray choose_cookies(const QVector<CookiePair> &cookies, QStringList *skipped, QStringList *overLimit,
                          QVector<bool> *sent = nullptr)
{
    const int n = cookies.size();
    Names unsendable(skipped);
    Names over(overLimit);
    QVector<QByteArray> pairs(n); // "name=value" of each that may go
    QVector<bool> send(n, false);
    QVector<int> others; // those that may be left out, by position
    int going = 0;
    for (int i = 0; i < n; ++i) {
        const CookiePair &c = cookies.at(i);
        if (!cookie_can_travel(c.first, c.second)) {
            unsendable.add(c.first);
            continue;
        }
        pairs[i] = c.first.toUtf8() + '=' + c.second.toUtf8();
        if (platform::is_session_cookie(c.first)) {
            send[i] = true;
            ++going;
        } else if (pairs.at(i).size() - 1 > kMaxCookieBytes) {
            over.add(c.first);
        } else {
            send[i] = true;
            ++going;
            others.append(i);
        }
    }
    if (going > kMaxCookiesPerSite) {
        // Largest first; of two as large, the later in the file.
        std::sort(others.begin(), others.end(), [&](int a, int b) {
            const int sa = pairs.at(a).size();
            const int sb = pairs.at(b).size();
            return sa != sb ? sa > sb : a > b;
        });
        for (int k = 0; k < others.size() && going > kMaxCookiesPerSite; ++k, --going) {
            send[others.at(k)] = false;
            over.add(cookies.at(others.at(k)).first);
        }
    }
    QByteArray header;
    for (int i = 0; i < n; ++i) {
        if (!send.at(i))
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += pairs.at(i);
    }
    if (sent)
        *sent = send;
    return header;
}

// The Cookie header of a series: the cookies its jar holds for the address,
// as answers set them, under the same rules as the cookies a call is given.
QByteArray series_cookie_header(const QList<QNetworkCookie> &jar, QStringList *skipped, QStringList *overLimit)
{
    QVector<CookiePair> cookies;
    cookies.reserve(jar.size());
    QStringList notUtf8;
    for (const QNetworkCookie &c : jar) {
        // Bytes that are not UTF-8 would not go back as they came.
        const QString name = QString::fromUtf8(c.name());
        const QString value = QString::fromUtf8(c.value());
        if (name.toUtf8() != c.name() || value.toUtf8() != c.value())
            notUtf8 << name;
        else
            cookies.append({name, value});
    }
    QStringList unsendable;
    const QByteArray header = choose_cookies(cookies, &unsendable, overLimit);
    if (skipped) {
        Names names(skipped);
        for (const QString &name : notUtf8 + unsendable)
            names.add(name);
    }
    return header;
}

} // namespace

QByteArray cookie_header(const CookieMap &cookies, QStringList *skipped, QStringList *overLimit)
{
    return choose_cookies(cookies.entries(), skipped, overLimit);
}

QString failure_with_advice(const QString &error, const QString &advice, const QString &usual)
{
    return error + QStringLiteral("，") + (advice.isEmpty() ? usual : advice);
}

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

void keep_tls_state_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

QString decode_body(const QByteArray &body, const QByteArray &contentType)
{
    QTextCodec *codec = codec_named(charset_of(contentType));
    if (!codec)
        codec = QTextCodec::codecForUtfText(body, nullptr);
    if (!codec)
        codec = codec_from_meta(body);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(body);
}

// One kept-alive connection, to one host and port, through one proxy or none.
struct HttpClient::Connection
{
    QString host;
    int port = 0;
    QNetworkProxy proxy;
    std::unique_ptr<QSslSocket> socket;
    bool reusable = false; // the last answer ended exactly and left it open for another request
};

HttpClient::HttpClient(int timeLimitMs) : m_timeLimitMs(timeLimitMs) {}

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

QStringList HttpClient::start_series(const CookieMap &cookies, const QUrl &site, QStringList *overLimit)
{
    // The seed as one call would send it; the jar then holds what answers add.
    QStringList skipped;
    QVector<bool> sent;
    choose_cookies(cookies.entries(), &skipped, overLimit, &sent);
    QList<QNetworkCookie> seed;
    for (int i = 0; i < cookies.size(); ++i) {
        if (sent.at(i))
            seed.append(
                QNetworkCookie(cookies.entries().at(i).first.toUtf8(), cookies.entries().at(i).second.toUtf8()));
    }
    QUrl root = site;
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

// One request and its answer, without following a redirect.
struct HttpClient::Hop
{
    QString error;  // set when no answer came
    QString advice; // with some errors: what the user can do
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    QList<QNetworkCookie> setCookies;
    Headers fields;
};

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
    if (out.ok)
        keptanswers::copy_if_asked(out);
    return out;
}

Response HttpClient::call(const Request &request)
{
    Response out;
    out.method = request.method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    out.url = request.url;
    out.form = request.method == "POST" ? request.form : FormFields();
    for (const auto &h : request.headers) {
        if (!header_is_safe(h.first) || !header_is_safe(h.second) || h.first.isEmpty()) {
            out.error = QStringLiteral("请求头“%1”含有换行或空字符，未发送").arg(QString::fromLatin1(h.first.left(40)));
            return out;
        }
    }
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty()) {
        out.error = QStringLiteral("不是 https 地址，未发送");
        return out;
    }
    const bool series = request.mode == CookieMode::Series;
    const QByteArray ownCookies =
        series ? QByteArray() : cookie_header(request.cookies, &out.skippedCookies, &out.cookiesOverLimit);

    // Redirects are followed here rather than by Qt, which would keep sending
    // the Cookie header to wherever a redirect points.
    QByteArray method = request.method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    QByteArray body = method == "POST" ? form_body(request.form) : QByteArray();
    QUrl url = request.url;
    const QDeadlineTimer deadline(m_timeLimitMs); // for the whole call, redirects included
    for (int redirects = 0;; ++redirects) {
        QByteArray cookies;
        Headers headers;
        if (series) {
            if (m_series)
                cookies =
                    series_cookie_header(m_series->cookiesForUrl(url), &out.skippedCookies, &out.cookiesOverLimit);
            headers = request.headers;
        } else if (same_site(request.url, url)) {
            cookies = ownCookies;
            headers = request.headers;
        }
        const int left = int(qMax<qint64>(1, deadline.remainingTime()));
        Hop hop = exchange(method, url, body, headers, cookies, left);
        if (!hop.error.isEmpty()) {
            out.error = hop.error;
            out.advice = hop.advice;
            return out;
        }
        if (series && m_series)
            m_series->setCookiesFromUrl(hop.setCookies, url);

        const bool redirect =
            hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307 || hop.status == 308;
        if (redirect && !hop.location.isEmpty()) {
            const QUrl target = url.resolved(QUrl::fromEncoded(hop.location));
            if (!target.isValid() || target.host().isEmpty()) {
                out.error = QStringLiteral("重定向的地址无效");
                return out;
            }
            if (target.scheme() != url.scheme()) {
                out.error = QStringLiteral("被重定向到其它协议的地址，已停止");
                return out;
            }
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
        out.cookies = cookies;
        out.body = hop.body;
        out.finalUrl = url;
        out.text = decode_body(out.body, hop.contentType);
        return out;
    }
}

namespace {

QByteArray request_target(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray host_header(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 address
    if (url.port() != -1 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The whole request, head and body, to go out in one write.
QByteArray request_bytes(const QByteArray &method, const QUrl &url, const QByteArray &body, const Headers &headers,
                         const QByteArray &cookies)
{
    const auto given = [&](const char *name) {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    };
    QByteArray out = method + ' ' + request_target(url) + " HTTP/1.1\r\nHost: " + host_header(url) + "\r\n";
    const std::pair<const char *, const char *> defaults[] = {
        {"User-Agent", "Mozilla/5.0"},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-CN,zh;q=0.9"},
        {"Connection", "keep-alive"},
    };
    for (const auto &d : defaults) {
        if (!given(d.first))
            out += QByteArray(d.first) + ": " + d.second + "\r\n";
    }
    if (!cookies.isEmpty())
        out += "Cookie: " + cookies + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (method == "POST") {
        out += "Content-Type: application/x-www-form-urlencoded\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

bool is_proxy_failure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

// A short reason for a socket's failure, for the user, in Chinese: Qt's own
// error texts are English, so a rarer error is named by its number.
QString reason_for(QAbstractSocket::SocketError error)
{
    if (is_proxy_failure(error))
        return QStringLiteral("无法通过代理服务器连接");
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("连接被服务器中断");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("安全连接失败，服务器证书无法验证");
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("网络暂时不可用");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有使用网络的权限");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("系统资源不足，无法建立连接");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接超时");
    case QAbstractSocket::SslInternalError:
        return QStringLiteral("安全连接出错");
    default:
        return QStringLiteral("网络错误（错误代码 %1）").arg(int(error));
    }
}

// Whether anything has arrived on a connection: in the socket's buffers,
// decrypted or not, or still in the system's, where bytes wait until the
// event loop turns. Read without turning it, just before a request is written.
bool anything_arrived(QSslSocket &socket)
{
    if (socket.bytesAvailable() > 0 || socket.encryptedBytesAvailable() > 0)
        return true;
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return true;
#ifdef Q_OS_WIN
    WSAPOLLFD p{SOCKET(descriptor), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, 0) != 0; // bytes, the end of the stream, or an error
#else
    pollfd p{int(descriptor), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0; // bytes, the end of the stream, or an error
#endif
}

// Qt reports the server's close_notify as RemoteHostClosedError with this
// text, while the TCP connection may still be open; a bare TCP close or a
// reset comes as the same error with the plain socket's own text.
QString tls_closed_text() { return QSslSocket::tr("The TLS/SSL connection has been closed"); }

} // namespace

bool HttpClient::can_reuse(const QUrl &url, const QNetworkProxy &proxy) const
{
    const Connection *c = m_connection.get();
    if (!c || !c->reusable || c->host != url.host() || c->port != url.port(443) || c->proxy != proxy)
        return false;
    QSslSocket &socket = *c->socket;
    return socket.state() == QAbstractSocket::ConnectedState && socket.isEncrypted() && socket.bytesToWrite() == 0 &&
           socket.encryptedBytesToWrite() == 0 && !anything_arrived(socket);
}

HttpClient::Hop HttpClient::exchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                     const Headers &headers, const QByteArray &cookies, int timeLimitMs)
{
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
        tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        m_connection->socket->setSslConfiguration(tls);
    }
    return round_trip(request, reused, timeLimitMs);
}

HttpClient::Hop HttpClient::round_trip(const QByteArray &request, bool reused, int timeLimitMs)
{
    Hop out;
    Connection &c = *m_connection;
    QSslSocket *socket = c.socket.get();
    c.reusable = false; // until an answer has come whole
    AnswerReader answer(kMaxAnswerBytes);

    enum class Stop { None, TimedOut, Interrupted } stop = Stop::None;
    QAbstractSocket::SocketError failure = QAbstractSocket::UnknownSocketError;
    bool failed = false;
    const QDeadlineTimer limit(timeLimitMs);
    const auto interrupted = [] { return QThread::currentThread()->isInterruptionRequested(); };

    QEventLoop loop;
    QObject context; // every connection below ends with this call
    const auto reading = [&] {
        return answer.state() == AnswerReader::State::Reading && !failed && stop == Stop::None;
    };
    const auto done = [&] {
        if (!reading())
            loop.quit();
    };
    // What has arrived, in bounded pieces, the time limit and an interruption
    // looked at between them: however fast a server sends, the call ends on time.
    const auto take = [&] {
        char piece[16 * 1024];
        while (answer.state() == AnswerReader::State::Reading && socket->bytesAvailable() > 0) {
            const qint64 n = socket->read(piece, sizeof piece);
            if (n <= 0)
                break;
            answer.feed(piece, n);
            if (answer.state() != AnswerReader::State::Reading)
                break;
            if (limit.hasExpired())
                stop = Stop::TimedOut;
            else if (interrupted())
                stop = Stop::Interrupted;
            if (stop != Stop::None)
                break;
        }
    };
    QObject::connect(socket, &QAbstractSocket::connected, &context,
                     [&] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // Written and sent at once, not at the next turn of the event loop.
    const auto send = [&] {
        socket->write(request);
        socket->flush();
    };
    QObject::connect(socket, &QSslSocket::encrypted, &context, send);
    QObject::connect(socket, &QIODevice::readyRead, &context, [&] {
        take();
        done();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, &context, [&] {
        take();
        if (!failed)
            answer.closed(AnswerReader::End::Cut); // an answer closed in order is whole by now
        done();
    });
    // The certificate is not taken: the socket gives up the handshake.
    QObject::connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), &context, [&] {
        failed = true;
        failure = QAbstractSocket::SslHandshakeFailedError;
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &context, [&](QAbstractSocket::SocketError error) {
        take();
        if (failed) {
            // the reason is known already (a certificate refused)
        } else if (error == QAbstractSocket::RemoteHostClosedError) {
            // An answer framed by the close counts only when the server closed
            // in order; a reset or a bare TCP close may have cut it short.
            answer.closed(socket->errorString() == tls_closed_text() ? AnswerReader::End::Orderly
                                                                     : AnswerReader::End::Cut);
        } else if (answer.state() == AnswerReader::State::Reading) {
            failed = true;
            failure = error;
        }
        done();
    });

    // The whole call has one limit, however slowly the answer comes.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end the call early
    QObject::connect(&deadline, &QTimer::timeout, &context, [&] {
        if (reading())
            stop = Stop::TimedOut;
        loop.quit();
    });
    deadline.start(timeLimitMs);
    QTimer interruption;
    QObject::connect(&interruption, &QTimer::timeout, &context, [&] {
        if (reading() && interrupted()) {
            stop = Stop::Interrupted;
            loop.quit();
        }
    });
    interruption.start(50); // a worker asked to stop ends its call within 0.1 s

    if (interrupted())
        stop = Stop::Interrupted;
    else if (reused)
        send();
    else
        socket->connectToHostEncrypted(c.host, quint16(c.port));
    if (reading()) // a write may fail at once, before the loop runs
        loop.exec();
    QObject::disconnect(socket, nullptr, &context, nullptr);

    if (answer.state() == AnswerReader::State::Done) {
        // Anything left unread, or a request not yet all written when its
        // answer came, and the connection is not used again.
        c.reusable = answer.keepAlive() && socket->bytesAvailable() == 0 &&
                     socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0 &&
                     socket->encryptedBytesToWrite() == 0;
        if (!c.reusable)
            socket->abort();
        out.status = answer.status();
        out.body = answer.body();
        out.contentType = answer.header("Content-Type");
        out.location = answer.header("Location");
        for (const QByteArray &line : answer.headers("Set-Cookie"))
            out.setCookies += QNetworkCookie::parseCookies(line);
        out.fields = answer.fields();
        return out;
    }
    socket->abort(); // nothing more can be read from it in order
    const int seconds = (m_timeLimitMs + 999) / 1000;
    if (stop == Stop::TimedOut)
        out.error = QStringLiteral("连接超时（%1 秒）").arg(seconds);
    else if (stop == Stop::Interrupted)
        out.error = QStringLiteral("已取消");
    else if (answer.tooLarge())
        out.error = QStringLiteral("回应过大（超过 %1 MB）").arg(kMaxAnswerBytes / (1024 * 1024));
    else if (answer.state() == AnswerReader::State::Failed)
        out.error = answer.error();
    else if (failed) {
        out.error = reason_for(failure);
        if (is_proxy_failure(failure))
            out.advice = kProxyAdvice;
    } else
        out.error = QStringLiteral("连接被服务器中断");
    return out;
}

} // namespace net
