#include "net/httpexchange.h"

#include "net/answerreader.h"
#include "net/proxy.h"

#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace net {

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

// Qt reports the server's close_notify as RemoteHostClosedError with this
// text, while the TCP connection may still be open; a bare TCP close or a
// reset comes as the same error with the plain socket's own text.
QString tls_closed_text() { return QSslSocket::tr("The TLS/SSL connection has been closed"); }

// What a step takes from the socket at a time, between two looks at the time limit.
constexpr int kPieceBytes = 16 * 1024;

} // namespace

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

Exchange::Exchange(QSslSocket &socket, QByteArray request, int timeLimitMs, int statedLimitMs)
    : m_socket(socket), m_request(std::move(request)), m_timeLimitMs(timeLimitMs), m_statedLimitMs(statedLimitMs),
      m_answer(new AnswerReader(kMaxAnswerBytes)), m_limit(timeLimitMs)
{
}

Exchange::~Exchange() = default;

bool Exchange::reading() const
{
    return m_answer->state() == AnswerReader::State::Reading && !m_failed && m_stop == Stop::None;
}

void Exchange::quit_when_done()
{
    if (!reading())
        m_loop.quit();
}

// Written and sent at once, not at the next turn of the event loop.
void Exchange::send()
{
    m_socket.write(m_request);
    m_socket.flush();
}

// What has arrived, in bounded pieces, the time limit and an interruption
// looked at between them: however fast a server sends, the call ends on time.
void Exchange::take()
{
    char piece[kPieceBytes];
    while (m_answer->state() == AnswerReader::State::Reading && m_socket.bytesAvailable() > 0) {
        const qint64 n = m_socket.read(piece, sizeof piece);
        if (n <= 0)
            break;
        m_answer->feed(piece, n);
        if (m_answer->state() != AnswerReader::State::Reading)
            break;
        if (m_limit.hasExpired())
            m_stop = Stop::TimedOut;
        else if (QThread::currentThread()->isInterruptionRequested())
            m_stop = Stop::Interrupted;
        if (m_stop != Stop::None)
            break;
    }
}

void Exchange::on_readable()
{
    take();
    quit_when_done();
}

void Exchange::on_disconnected()
{
    take();
    if (!m_failed)
        m_answer->closed(AnswerReader::End::Cut); // an answer closed in order is whole by now
    quit_when_done();
}

// The certificate is not taken: the socket gives up the handshake.
void Exchange::on_certificate_refused()
{
    m_failed = true;
    m_failure = QAbstractSocket::SslHandshakeFailedError;
}

void Exchange::on_error(QAbstractSocket::SocketError error)
{
    take();
    if (m_failed) {
        // the reason is known already (a certificate refused)
    } else if (error == QAbstractSocket::RemoteHostClosedError) {
        // An answer framed by the close counts only when the server closed
        // in order; a reset or a bare TCP close may have cut it short.
        m_answer->closed(m_socket.errorString() == tls_closed_text() ? AnswerReader::End::Orderly
                                                                     : AnswerReader::End::Cut);
    } else if (m_answer->state() == AnswerReader::State::Reading) {
        m_failed = true;
        m_failure = error;
    }
    quit_when_done();
}

// The whole call has one limit, however slowly the answer comes.
void Exchange::on_deadline()
{
    if (reading())
        m_stop = Stop::TimedOut;
    m_loop.quit();
}

void Exchange::on_interruption_check()
{
    if (reading() && QThread::currentThread()->isInterruptionRequested()) {
        m_stop = Stop::Interrupted;
        m_loop.quit();
    }
}

Hop Exchange::run(bool reused, const QString &host, quint16 port)
{
    QObject context; // every connection below ends with this call
    QObject::connect(&m_socket, &QAbstractSocket::connected, &context,
                     [this] { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(&m_socket, &QSslSocket::encrypted, &context, [this] { send(); });
    QObject::connect(&m_socket, &QIODevice::readyRead, &context, [this] { on_readable(); });
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, &context, [this] { on_disconnected(); });
    QObject::connect(&m_socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), &context,
                     [this] { on_certificate_refused(); });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &context,
                     [this](QAbstractSocket::SocketError error) { on_error(error); });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end the call early
    QObject::connect(&deadline, &QTimer::timeout, &context, [this] { on_deadline(); });
    deadline.start(m_timeLimitMs);
    QTimer interruption;
    QObject::connect(&interruption, &QTimer::timeout, &context, [this] { on_interruption_check(); });
    interruption.start(50); // a worker asked to stop ends its call within 0.1 s

    if (QThread::currentThread()->isInterruptionRequested())
        m_stop = Stop::Interrupted;
    else if (reused)
        send();
    else
        m_socket.connectToHostEncrypted(host, port);
    if (reading()) // a write may fail at once, before the loop runs
        m_loop.exec();
    QObject::disconnect(&m_socket, nullptr, &context, nullptr);
    return m_answer->state() == AnswerReader::State::Done ? answer_taken() : failure();
}

Hop Exchange::answer_taken()
{
    // Anything left unread, or a request not yet all written when its answer
    // came, and the connection is not used again.
    m_reusable = m_answer->keepAlive() && m_socket.bytesAvailable() == 0 &&
                 m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() == 0 &&
                 m_socket.encryptedBytesToWrite() == 0;
    if (!m_reusable)
        m_socket.abort();
    Hop out;
    out.status = m_answer->status();
    out.body = m_answer->body();
    out.contentType = m_answer->header("Content-Type");
    out.location = m_answer->header("Location");
    for (const QByteArray &line : m_answer->headers("Set-Cookie"))
        out.setCookies += QNetworkCookie::parseCookies(line);
    out.fields = m_answer->fields();
    return out;
}

Hop Exchange::failure()
{
    m_socket.abort(); // nothing more can be read from it in order
    Hop out;
    const int seconds = (m_statedLimitMs + 999) / 1000;
    if (m_stop == Stop::TimedOut)
        out.error = QStringLiteral("连接超时（%1 秒）").arg(seconds);
    else if (m_stop == Stop::Interrupted)
        out.error = QStringLiteral("已取消");
    else if (m_answer->tooLarge())
        out.error = QStringLiteral("回应过大（超过 %1 MB）").arg(kMaxAnswerBytes / (1024 * 1024));
    else if (m_answer->state() == AnswerReader::State::Failed)
        out.error = m_answer->error();
    else if (m_failed) {
        out.error = reason_for(m_failure);
        if (is_proxy_failure(m_failure))
            out.advice = kProxyAdvice;
    } else
        out.error = QStringLiteral("连接被服务器中断");
    return out;
}

} // namespace net
